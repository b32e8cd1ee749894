// The schema editor's view of a schema file: the checks that catch an edit
// the loader would reject before anything is written, and the form edits,
// applied to the YAML document so that comments and key order survive.
import { isMap, isScalar, isSeq, parseDocument, type Document, YAMLMap } from 'yaml';

const TOP_LEVEL_KEYS = new Set([
  'connection', 'kind', 'target', 'pivotFor', 'priority', 'displayName', 'titleIndex', 'group', 'options',
  'properties', 'values', 'policies',
]);

const PROPERTY_KEYS = new Set([
  'type', 'displayName', 'nullable', 'default', 'unique', 'description', 'renamedFrom', 'rules', 'primary', 'hidden',
  'fillable', 'storedAs', 'translatable', 'items', 'placeholder', 'fields', 'length', 'unsigned', 'precision',
  'scale', 'useCurrent', 'useCurrentOnUpdate', 'searchable', 'filterable', 'sortable', 'lookupable', 'defaultSort',
  'enum', 'multiple', 'maxFiles', 'accept', 'maxSize', 'collection', 'relation', 'target', 'targets', 'morphName',
  'inversedBy', 'mappedBy', 'onDelete', 'onUpdate', 'owning', 'joinTable', 'column', 'orderBy', 'pivotFields',
  'pivotId', 'targetNamespace', 'idType', 'deprecated', 'deprecatedSince', 'removalTarget',
]);

const KINDS = new Set(['object', 'enum', 'partial', 'extend', 'pivot']);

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
    problems.push(`kind "${String(kind)}" is not one of object, enum, partial, extend, pivot`);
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

function setOrDelete(map: YAMLMap, key: string, value: unknown) {
  if (value === undefined || value === '' || value === false) map.delete(key);
  else map.set(key, value);
}

function edit(source: string, change: (root: YAMLMap, doc: Document) => void): string {
  const doc = parseDocument(source);
  if (doc.errors.length > 0 || !isMap(doc.contents)) return source;
  change(doc.contents, doc);
  return doc.toString({ lineWidth: 0 });
}

/** The text with one top-level field set; an empty value removes the key. */
export function setTopField(source: string, key: 'displayName' | 'group', value: string): string {
  return edit(source, (root) => setOrDelete(root, key, value));
}

function propertiesMap(root: YAMLMap, doc: Document): YAMLMap {
  const existing = root.get('properties', true);
  if (isMap(existing) && existing.items.length > 0) return existing;
  const created = doc.createNode({}) as YAMLMap;
  root.set('properties', created);
  return created;
}

/**
 * The text with one field of one property changed. A length is written as a
 * number when it is one, so the loader reads it as such; anything else stays
 * text and the checks report it.
 */
export function setPropertyField(source: string, property: string, field: PropertyField, value: string | boolean): string {
  return edit(source, (root) => {
    const props = root.get('properties', true);
    if (!isMap(props)) return;
    const prop = props.get(property, true);
    if (!isMap(prop)) return;
    if (field === 'length' && typeof value === 'string' && /^\d+$/.test(value.trim())) {
      prop.set('length', Number(value.trim()));
      return;
    }
    if (field === 'type') {
      prop.set('type', value);
      return;
    }
    setOrDelete(prop, field, value);
  });
}

/** The text with a new property appended; a name already present changes nothing. */
export function addProperty(source: string, name: string, type: string): string {
  return edit(source, (root, doc) => {
    const props = propertiesMap(root, doc);
    if (props.has(name)) return;
    props.set(name, doc.createNode({ type }));
  });
}

export function removeProperty(source: string, name: string): string {
  return edit(source, (root) => {
    const props = root.get('properties', true);
    if (isMap(props)) props.delete(name);
  });
}
