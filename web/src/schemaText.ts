// The schema editor's view of a schema file: the checks that catch an edit
// the loader would reject before anything is written, and the form edits,
// applied to the YAML document so that comments and key order survive.
import { Document, isMap, isNode, isScalar, isSeq, parseDocument, type Pair } from 'yaml';

// The loader's words: wire.test.ts holds them against the program's own
// lists (tests/web/wire/vocabulary.json).
export const TOP_LEVEL_KEYS = new Set([
  'connection', 'kind', 'target', 'pivotFor', 'priority', 'displayName', 'titleIndex', 'group', 'options',
  'properties', 'values', 'policies',
]);

export const PROPERTY_KEYS = new Set([
  'type', 'displayName', 'nullable', 'default', 'unique', 'description', 'renamedFrom', 'rules', 'primary', 'hidden',
  'fillable', 'storedAs', 'translatable', 'items', 'placeholder', 'fields', 'length', 'unsigned', 'precision',
  'scale', 'useCurrent', 'useCurrentOnUpdate', 'searchable', 'filterable', 'sortable', 'lookupable', 'defaultSort',
  'enum', 'multiple', 'maxFiles', 'accept', 'maxSize', 'collection', 'relation', 'target', 'targets', 'morphName',
  'inversedBy', 'mappedBy', 'onDelete', 'onUpdate', 'owning', 'joinTable', 'column', 'orderBy', 'pivotFields',
  'pivotId', 'targetNamespace', 'idType', 'deprecated', 'deprecatedSince', 'removalTarget',
]);

export const KINDS = new Set(['object', 'enum', 'partial', 'extend', 'pivot']);

export const PROPERTY_TYPES = [
  'String', 'Text', 'MediumText', 'LongText', 'Email', 'Password', 'Int', 'TinyInt', 'BigInt', 'Float', 'Decimal',
  'Boolean', 'Date', 'Time', 'DateTime', 'Timestamp', 'Json', 'Uuid', 'Binary', 'Enum', 'EnumRef', 'File', 'Point',
  'Coordinates', 'Association',
];

export interface FormProperty {
  name: string;
  type: string;
  nullable: boolean;
  unique: boolean;
  length: string;
}

export interface SchemaForm {
  displayName: string;
  group: string;
  properties: FormProperty[];
}

/** Every problem of the text that the schema loader would refuse, in file order. */
export function validateSchemaText(text: string): string[] {
  if (text.trim() === '') return ['the schema text is empty'];
  const doc = parseDocument(text, { prettyErrors: true });
  if (doc.errors.length > 0) {
    return doc.errors.map((e) => `YAML syntax: ${e.message.split('\n')[0]}`);
  }
  const root = doc.contents;
  if (!isMap(root)) return ['the schema must be a mapping of keys (name: value)'];
  const problems: string[] = [];
  for (const pair of root.items) {
    const key = isScalar(pair.key) ? String(pair.key.value) : '';
    if (!TOP_LEVEL_KEYS.has(key)) problems.push(`unknown key "${key}"`);
  }
  const kind = root.get('kind');
  if (kind !== undefined && kind !== null && !KINDS.has(String(kind))) {
    problems.push(`kind "${String(kind)}" is not one of ${[...KINDS].join(', ')}`);
  }
  const properties = root.get('properties', true);
  if (properties !== undefined && properties !== null && !(isScalar(properties) && properties.value === null)) {
    if (!isMap(properties)) {
      problems.push('properties must be a mapping of property names');
    } else {
      for (const pair of properties.items) {
        const name = isScalar(pair.key) ? String(pair.key.value ?? '') : '';
        if (name.trim() === '') {
          problems.push('a property has no name');
          continue;
        }
        const prop = pair.value;
        if (!isMap(prop)) {
          problems.push(`property "${name}": must be a mapping with a type`);
          continue;
        }
        for (const attr of prop.items) {
          const key = isScalar(attr.key) ? String(attr.key.value) : '';
          if (!PROPERTY_KEYS.has(key)) problems.push(`property "${name}": unknown attribute "${key}"`);
        }
        const type = prop.get('type');
        if (typeof type !== 'string' || type.trim() === '') problems.push(`property "${name}": type is required`);
        const length = prop.get('length');
        if (length !== undefined && length !== null && !(typeof length === 'number' && Number.isInteger(length) && length > 0)) {
          problems.push(`property "${name}": length must be a positive whole number`);
        }
      }
    }
  }
  const values = root.get('values', true);
  if (values !== undefined && values !== null && !isSeq(values)) problems.push('values must be a list');
  return problems;
}

function text(value: unknown): string {
  if (value === undefined || value === null) return '';
  if (typeof value === 'object') return '';
  return String(value);
}

/** The form's fields, read from the text; null when the text is not a mapping. */
export function readForm(source: string): SchemaForm | null {
  const doc = parseDocument(source);
  if (doc.errors.length > 0 || !isMap(doc.contents)) return null;
  const root = doc.contents;
  const form: SchemaForm = { displayName: text(root.get('displayName')), group: text(root.get('group')), properties: [] };
  const properties = root.get('properties', true);
  if (isMap(properties)) {
    for (const pair of properties.items) {
      const prop = pair.value;
      const get = (k: string) => (isMap(prop) ? prop.get(k) : undefined);
      form.properties.push({
        name: isScalar(pair.key) ? String(pair.key.value) : '',
        type: text(get('type')),
        nullable: get('nullable') === true,
        unique: get('unique') === true,
        length: text(get('length')),
      });
    }
  }
  return form;
}

export type PropertyField = 'type' | 'nullable' | 'unique' | 'length';

// One form edit: the key of the mapping at `path` (keys from the top) set
// to a value, or taken out when the value is undefined.
interface MapEdit {
  path: string[];
  key: string;
  value?: unknown;
}

function removes(value: unknown): boolean {
  return value === undefined || value === '' || value === false;
}

// The edit applied to the document, which is then written out whole: right
// for any file, but the writer lays out every line its own way. Undefined
// when the mapping is not there.
function editDocument(source: string, e: MapEdit): string | undefined {
  const doc = parseDocument(source);
  if (doc.errors.length > 0 || !isMap(doc.contents)) return undefined;
  let map: unknown = doc.contents;
  for (const key of e.path) map = isMap(map) ? map.get(key, true) : undefined;
  if (!isMap(map)) return undefined;
  if (e.value === undefined) map.delete(e.key);
  else map.set(e.key, e.value !== null && typeof e.value === 'object' ? doc.createNode(e.value) : e.value);
  return doc.toString({ lineWidth: 0 });
}

// A value as the text after "key: ", on one line; undefined when it needs more.
function inlineValue(value: unknown): string | undefined {
  const written = new Document(value).toString({ lineWidth: 0 }).replace(/\n$/, '');
  return written.includes('\n') ? undefined : written;
}

// Where the line of `at` ends, after its line break.
function lineEnd(source: string, at: number): number {
  if (at > 0 && source[at - 1] === '\n') return at;
  const end = source.indexOf('\n', at);
  return end < 0 ? source.length : end + 1;
}

// The blanks a key stands behind, when nothing else precedes it on its line.
function indentOf(source: string, at: number): string | undefined {
  const indent = source.slice(source.lastIndexOf('\n', at - 1) + 1, at);
  return /^ *$/.test(indent) ? indent : undefined;
}

// The blanks of one level of indentation in the file: the smallest
// indentation of a line, two blanks when nothing is indented.
function indentUnit(source: string): string {
  let unit = 0;
  for (const m of source.matchAll(/^( +)[^ #\r\n]/gm)) {
    if (unit === 0 || m[1]!.length < unit) unit = m[1]!.length;
  }
  return ' '.repeat(unit || 2);
}

// "key: value" or, for a mapping (a plain object), "key:" and its lines one
// level deeper; every line ended. Undefined when a value needs more than a
// line.
function blockLines(key: string, value: unknown, indent: string, unit: string, newline: string): string | undefined {
  const k = inlineValue(key);
  if (k === undefined) return undefined;
  if (value === null || typeof value !== 'object') {
    const v = inlineValue(value);
    return v === undefined ? undefined : `${indent}${k}: ${v}${newline}`;
  }
  let lines = `${indent}${k}:${newline}`;
  for (const [name, inner] of Object.entries(value)) {
    const more = blockLines(name, inner, indent + unit, unit, newline);
    if (more === undefined) return undefined;
    lines += more;
  }
  return lines;
}

// The edit made on the text itself, so that every line it does not touch
// stays as written: a value replaced in place, a key's lines taken out, or
// new lines after the mapping's last key. Undefined where the file is laid
// out in a way this does not handle (flow mappings, block scalars).
function editText(source: string, e: MapEdit): string | undefined {
  const doc = parseDocument(source);
  if (doc.errors.length > 0) return undefined;
  let node: unknown = doc.contents;
  let holder: Pair | undefined;
  for (const key of e.path) {
    holder = isMap(node) ? node.items.find((p) => isScalar(p.key) && String(p.key.value) === key) : undefined;
    node = holder?.value;
  }
  if (!isMap(node) || node.flow || node.items.length === 0) return undefined;
  const map = node;
  const newline = source.includes('\r\n') ? '\r\n' : '\n';
  const unit = indentUnit(source);
  const first = map.items[0]!.key;
  const indent = isScalar(first) && first.range ? indentOf(source, first.range[0]) : undefined;
  if (indent === undefined) return undefined;
  const pair = map.items.find((p) => isScalar(p.key) && String(p.key.value) === e.key);
  const endOf = (p: Pair) => {
    const ends = [p.key, p.value].map((n) => (isNode(n) && n.range ? n.range[2] : 0));
    return lineEnd(source, Math.max(...ends));
  };
  if (e.value === undefined) {
    if (!pair || !isScalar(pair.key) || !pair.key.range || indentOf(source, pair.key.range[0]) === undefined) {
      return undefined;
    }
    const start = source.lastIndexOf('\n', pair.key.range[0] - 1) + 1;
    if (map.items.length > 1) return source.slice(0, start) + source.slice(endOf(pair));
    // The mapping's last key: the mapping stays, written {} after its key.
    const parent = holder?.key;
    if (!isScalar(parent) || !parent.range || source[parent.range[1]] !== ':') return undefined;
    const colon = parent.range[1] + 1;
    return source.slice(0, colon) + ' {}' + source.slice(colon, start) + source.slice(endOf(pair));
  }
  if (pair) {
    const old = pair.value;
    if (e.value !== null && typeof e.value === 'object') {
      // A mapping in place of an empty value: its lines go below the key.
      const empty = (isScalar(old) && old.value === null) || (isMap(old) && old.flow && old.items.length === 0);
      if (!empty || !old.range || !isScalar(pair.key) || !pair.key.range) return undefined;
      const lines = blockLines(e.key, e.value, indent, unit, newline);
      if (lines === undefined) return undefined;
      const end = lineEnd(source, old.range[1]);
      const rest = source.slice(old.range[1], end);
      const below = lines.slice(lines.indexOf(newline) + newline.length);
      return (
        source.slice(0, pair.key.range[1]) + ':' + rest + (rest.endsWith('\n') ? '' : newline) + below + source.slice(end)
      );
    }
    if (!isScalar(old) || !old.range || old.type === 'BLOCK_LITERAL' || old.type === 'BLOCK_FOLDED') return undefined;
    const [from, to] = old.range;
    const text = inlineValue(e.value);
    if (text === undefined) return undefined;
    return source.slice(0, from) + (source[from - 1] === ':' ? ' ' : '') + text + source.slice(to);
  }
  const lines = blockLines(e.key, e.value, indent, unit, newline);
  if (lines === undefined) return undefined;
  const at = endOf(map.items[map.items.length - 1]!);
  const before = at > 0 && source[at - 1] !== '\n' ? newline : '';
  return source.slice(0, at) + before + lines + source.slice(at);
}

function sameData(a: string, b: string): boolean {
  const read = (text: string) => {
    const doc = parseDocument(text);
    return doc.errors.length > 0 ? undefined : JSON.stringify(doc.toJS());
  };
  const data = read(a);
  return data !== undefined && data === read(b);
}

// The text with the edit made. Only the lines the edit concerns change, as
// long as the result holds the same data as the document edited and written
// whole; otherwise it is that whole text. No edit to make leaves the text
// as it is.
function edit(source: string, e: MapEdit): string {
  const whole = editDocument(source, e);
  if (whole === undefined) return source;
  if (sameData(whole, source)) return source;
  const minimal = editText(source, e);
  return minimal !== undefined && sameData(minimal, whole) ? minimal : whole;
}

/** The text with one top-level field set; an empty value removes the key. */
export function setTopField(source: string, key: 'displayName' | 'group', value: string): string {
  return edit(source, { path: [], key, value: removes(value) ? undefined : value });
}

/**
 * The text with one field of one property changed. A length is written as a
 * number when it is one, so the loader reads it as such; anything else stays
 * text and the checks report it.
 */
export function setPropertyField(source: string, property: string, field: PropertyField, value: string | boolean): string {
  const path = ['properties', property];
  if (field === 'length' && typeof value === 'string' && /^\d+$/.test(value.trim())) {
    return edit(source, { path, key: 'length', value: Number(value.trim()) });
  }
  if (field === 'type') return edit(source, { path, key: 'type', value });
  return edit(source, { path, key: field, value: removes(value) ? undefined : value });
}

/** The text with a new property appended; a name already present changes nothing. */
export function addProperty(source: string, name: string, type: string): string {
  const doc = parseDocument(source);
  if (doc.errors.length > 0 || !isMap(doc.contents)) return source;
  const existing = doc.contents.get('properties', true);
  if (isMap(existing) && existing.items.length > 0) {
    if (existing.has(name)) return source;
    return edit(source, { path: ['properties'], key: name, value: { type } });
  }
  // No property yet: the block is made anew.
  return edit(source, { path: [], key: 'properties', value: { [name]: { type } } });
}

export function removeProperty(source: string, name: string): string {
  return edit(source, { path: ['properties'], key: name });
}
