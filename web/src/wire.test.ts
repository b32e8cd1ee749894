// The page's wire types and schema vocabulary held against the server's:
// the golden answers a server test writes (tests/web/wire/, see
// src/ui/wire_golden_test.cpp) are compiled as object literals typed with
// the types of api.ts, so a member the page does not declare, a missing or
// mistyped one fails; and each member a type declares must appear in some
// answer, so a type cannot keep a member the server stopped sending.
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import { KINDS, PROPERTY_KEYS, PROPERTY_TYPES, TOP_LEVEL_KEYS } from './schemaText';

const srcDir = decodeURIComponent(new URL('.', import.meta.url).pathname);
const answerFiles = import.meta.glob<string>('../../tests/web/wire/answers/*.json', {
  query: '?raw',
  import: 'default',
  eager: true,
});
const vocabularyFiles = import.meta.glob<string>('../../tests/web/wire/vocabulary.json', {
  query: '?raw',
  import: 'default',
  eager: true,
});

// Each golden answer and the type the page reads it as.
const ANSWER_TYPES: Record<string, string> = {
  config: 'ConfigInfo',
  schemas: 'SchemaSummary[]',
  schema: 'SchemaDetail',
  schema_missing: 'ErrorBody',
  schema_created: 'SchemaSaved',
  schema_updated: 'SchemaSaved',
  schema_deleted: 'SchemaDeleted',
  er: 'ERData',
  er_schema: 'ERData',
  snapshot: 'LockVersion | null',
  history: 'VersionChanges[]',
  history_version: 'LockVersion',
  schema_history: 'VersionChanges[]',
  connections: 'ConnectionInfo[]',
  credentials_saved: 'CredentialsSaved',
  credentials: 'Credentials',
  connected: 'ConnectionState',
  tables: 'TableInfo[]',
  structure: 'TableStructure',
  structure_read_only: 'TableStructure',
  table_data: 'TableData',
  row_inserted: 'RowInserted',
  row_updated: 'RowEdited',
  row_deleted: 'RowEdited',
  query_rows: 'QueryAnswer',
  query_changed: 'QueryAnswer',
  query_error: 'QueryAnswer',
  query_rolled_back: 'QueryAnswer',
  disconnected: 'ConnectionState',
};

// Members that only a database server's catalogue fills in; the answers
// come from SQLite, whose catalogue leaves them empty.
const SERVER_ONLY = new Set(['TableInfo.engine', 'TableInfo.comment', 'ColumnInfo.extra', 'TableStructure.foreignKeys.constraintName']);
// Members only a PostgreSQL connection sends (a text's own LISTEN), which the
// golden answers, taken from a SQLite database, cannot hold.
const POSTGRES_ONLY = new Set(['QueryAnswer.notificationsDropped']);

interface Answer {
  name: string;
  type: string;
  text: string;
}

function answers(): Answer[] {
  return Object.entries(answerFiles)
    .map(([path, text]) => {
      const name = path.slice(path.lastIndexOf('/') + 1, -'.json'.length);
      return { name, type: ANSWER_TYPES[name] ?? '', text };
    })
    .sort((a, b) => a.name.localeCompare(b.name));
}

interface Checked {
  errors: Map<string, string[]>;
  unsent: string[];
}

// Compiles one module that declares each answer as a constant of its type
// and walks each answer along its type, marking the members it holds.
function check(list: Answer[]): Checked {
  const file = `${srcDir}wire-answers.generated.ts`;
  const lines = ["import type * as api from './api';"];
  const lineOf: string[] = [];
  for (const [i, a] of list.entries()) {
    const type = a.type.replace(/\b([A-Z]\w*)/g, 'api.$1');
    lines.push(`export const a${i}: ${type} =`);
    for (const line of a.text.trimEnd().split('\n')) {
      lineOf[lines.length] = a.name;
      lines.push(line);
    }
    lines.push(';');
  }
  const source = lines.join('\n');
  const options: ts.CompilerOptions = {
    strict: true,
    noEmit: true,
    target: ts.ScriptTarget.ES2022,
    module: ts.ModuleKind.ESNext,
    moduleResolution: ts.ModuleResolutionKind.Bundler,
    lib: ['lib.es2022.d.ts', 'lib.dom.d.ts'],
    types: [],
    skipLibCheck: true,
  };
  const host = ts.createCompilerHost(options);
  const { getSourceFile, fileExists, readFile } = host;
  host.getSourceFile = (name, language, ...rest) =>
    name === file ? ts.createSourceFile(name, source, language) : getSourceFile.call(host, name, language, ...rest);
  host.fileExists = (name) => name === file || fileExists.call(host, name);
  host.readFile = (name) => (name === file ? source : readFile.call(host, name));
  const program = ts.createProgram([file], options, host);
  const sf = program.getSourceFile(file)!;

  const errors = new Map<string, string[]>();
  for (const d of ts.getPreEmitDiagnostics(program, sf)) {
    const line = d.file && d.start !== undefined ? d.file.getLineAndCharacterOfPosition(d.start).line : -1;
    const at = lineOf[line] ?? '(module)';
    errors.set(at, [...(errors.get(at) ?? []), ts.flattenDiagnosticMessageText(d.messageText, '\n')]);
  }

  const checker = program.getTypeChecker();
  const declared = new Set<string>();
  const sent = new Set<string>();
  // A member's name: its interface's and its own, or the path of members
  // that leads to an unnamed object type.
  const memberName = (symbol: ts.Symbol, parent: string) => {
    const owner = symbol.declarations?.[0]?.parent;
    return owner && ts.isInterfaceDeclaration(owner) ? `${owner.name.text}.${symbol.name}` : `${parent}.${symbol.name}`;
  };
  const walk = (type: ts.Type, value: unknown, path: string) => {
    if (value === null || typeof value !== 'object') return;
    const members = type.isUnion() ? type.types : [type];
    if (Array.isArray(value)) {
      for (const t of members) {
        if (!checker.isArrayType(t)) continue;
        const item = checker.getTypeArguments(t as ts.TypeReference)[0];
        if (item) for (const v of value) walk(item, v, path);
      }
      return;
    }
    const record = value as Record<string, unknown>;
    for (const t of members) {
      if (checker.isArrayType(t) || !(t.flags & ts.TypeFlags.Object)) continue;
      const props = checker.getPropertiesOfType(t);
      // A union of answers (the console's): only the members whose every
      // required key the value has.
      if (members.length > 1 && props.some((p) => !(p.flags & ts.SymbolFlags.Optional) && !(p.name in record))) continue;
      for (const p of props) {
        const name = memberName(p, path);
        declared.add(name);
        if (!(p.name in record)) continue;
        sent.add(name);
        walk(checker.getNonNullableType(checker.getTypeOfSymbol(p)), record[p.name], name);
      }
    }
  };
  for (const [i, a] of list.entries()) {
    const decl = sf.statements
      .filter(ts.isVariableStatement)
      .flatMap((s) => s.declarationList.declarations)
      .find((d) => ts.isIdentifier(d.name) && d.name.text === `a${i}`);
    if (!decl?.type) continue;
    const type = a.type.split(' | ')[0]!.replace(/\[\]$/, '');
    walk(checker.getTypeFromTypeNode(decl.type), JSON.parse(a.text), type);
  }
  const unsent = [...declared].filter((n) => !sent.has(n) && !SERVER_ONLY.has(n) && !POSTGRES_ONLY.has(n)).sort();
  return { errors, unsent };
}

describe('wire types', () => {
  const list = answers();

  it('name a type for every golden answer, and a golden answer for every type named', () => {
    expect(list.filter((a) => a.type === '').map((a) => a.name)).toEqual([]);
    expect(Object.keys(ANSWER_TYPES).filter((n) => !list.some((a) => a.name === n))).toEqual([]);
  });

  it('take every golden answer as it is, and every member they declare is sent', { timeout: 60000 }, () => {
    const { errors, unsent } = check(list.filter((a) => a.type !== ''));
    expect(Object.fromEntries(errors)).toEqual({});
    expect(unsent).toEqual([]);
  });

  it('fail on a member the page does not declare, one it needs that is missing, and a mistyped one', { timeout: 60000 }, () => {
    const { errors, unsent } = check([
      { name: 'extra', type: 'SchemaDeleted', text: '{"deleted": "Tag", "restored": false}' },
      { name: 'missing', type: 'ConnectionInfo[]', text: '[{"name": "main", "connected": true}]' },
      { name: 'mistyped', type: 'TableData', text: '{"columns": [], "limited": false, "page": "1", "perPage": 2, "rows": [], "total": 0}' },
      { name: 'fine', type: 'Credentials', text: '{"host": "", "port": "", "user": "", "dbname": ""}' },
    ]);
    expect([...errors.keys()].sort()).toEqual(['extra', 'missing', 'mistyped']);
    expect(unsent).toEqual(['ConnectionInfo.driver']);
  });

  it('name the optional members no answer holds', { timeout: 60000 }, () => {
    const { unsent } = check([{ name: 'config', type: 'ConfigInfo', text: '{"schemasDir": "./schemas"}' }]);
    expect(unsent).toEqual(['ConfigInfo.defaultLocale', 'ConfigInfo.driver', 'ConfigInfo.locales']);
  });
});

describe('schema vocabulary', () => {
  const vocabulary = JSON.parse(Object.values(vocabularyFiles)[0] ?? '{}') as Record<string, string[]>;
  it.each([
    ['schemaKeys', TOP_LEVEL_KEYS],
    ['propertyKeys', PROPERTY_KEYS],
    ['kinds', KINDS],
    ['propertyTypes', new Set(PROPERTY_TYPES)],
  ] as const)('%s are the program’s', (key, words) => {
    expect([...words].sort()).toEqual([...(vocabulary[key] ?? [])].sort());
  });
});
