// The one client of the server's JSON API. Every request goes through
// `request`: path segments are encoded one by one, bodies travel as JSON,
// and a failure carries the text the server put in its body's `error`.

export class ApiError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
    this.name = 'ApiError';
  }
}

export type Fetch = (input: string, init?: RequestInit) => Promise<Response>;

/** Joins path segments under /api, each encoded as a URL component. */
export function apiPath(...segments: string[]): string {
  return '/api/' + segments.map((s) => encodeURIComponent(s)).join('/');
}

/** The body of every failed request. */
export interface ErrorBody {
  error: string;
}

async function errorText(response: Response): Promise<string> {
  const text = await response.text();
  try {
    const body: unknown = JSON.parse(text);
    if (body && typeof body === 'object' && typeof (body as Partial<ErrorBody>).error === 'string') {
      return (body as ErrorBody).error;
    }
  } catch {
    // not JSON: the status line says what happened
  }
  return response.statusText || `HTTP ${response.status}`;
}

export interface SchemaSummary {
  name: string;
  kind: string;
  group: string;
  table: string;
  propertyCount: number;
  associationCount: number;
  valueCount: number;
  package?: string;
  filePath: string;
}

export interface SchemaDetail extends SchemaSummary {
  definition: Record<string, unknown>;
  rawYaml: string;
  propertyOrder?: string[];
}

/** The answer of creating or saving a schema: the file written. */
export interface SchemaSaved {
  filePath: string;
  name: string;
}

export interface SchemaDeleted {
  deleted: string;
}

export interface ConfigInfo {
  schemasDir: string;
  locales?: string[];
  defaultLocale?: string;
  driver?: string;
}

export interface ERProperty {
  name: string;
  type: string;
  nullable?: boolean;
  primary?: boolean;
  unique?: boolean;
}

export interface ERNode {
  id: string;
  name: string;
  kind: string;
  group: string;
  tableName: string;
  properties: ERProperty[] | null;
}

export interface EREdge {
  id: string;
  source: string;
  target: string;
  relation: string;
  label: string;
}

export interface ERData {
  nodes: ERNode[] | null;
  edges: EREdge[] | null;
}

export interface LockChange {
  action: string;
  schema?: string;
  property?: string;
  index?: string;
  /** An index's definition before and after. */
  from?: unknown;
  to?: unknown;
  details?: Record<string, unknown>;
}

export interface LockVersion {
  version: number;
  timestamp: string;
  /** The driver of each connection at that run. */
  connections?: Record<string, string>;
  changes?: LockChange[] | null;
  snapshot?: Record<string, unknown> | null;
  /** The audit log settings at that run; the page does not show them. */
  auditLog?: Record<string, unknown>;
}

/** One lock version's changes: all of them in the history list, one schema's in its history. */
export interface VersionChanges {
  version: number;
  timestamp: string;
  changes: LockChange[];
}

export interface ConnectionInfo {
  name: string;
  driver: string;
  connected: boolean;
}

export interface ConnectionState {
  connected: boolean;
}

export interface Credentials {
  host: string;
  port: string;
  user: string;
  dbname: string;
}

/** What the credentials form sends; `pass` only when the user typed one. */
export interface CredentialsInput extends Credentials {
  pass?: string;
}

export interface CredentialsSaved {
  saved: boolean;
}

export interface TableInfo {
  name: string;
  rows: number;
  engine?: string;
  comment?: string;
}

export interface ColumnInfo {
  name: string;
  type: string;
  nullable: boolean;
  default: string | null;
  primaryKey: boolean;
  extra?: string;
  /** Its values are bytes, which travel as base64 text both ways. */
  binary?: boolean;
}

export interface TableStructure {
  columns: ColumnInfo[];
  indexes: { name: string; columns: string[]; unique: boolean }[];
  foreignKeys: { column: string; referencedTable: string; referencedColumn: string; constraintName?: string }[];
  /** The columns that together address one row; empty when none do. */
  rowKey: string[];
  /** Why the grid cannot edit or delete rows of the table, when it cannot. */
  readOnly?: string;
}

export type Row = Record<string, unknown>;

export interface TableData {
  columns: string[];
  /** The page ends early: its rows' values reached the server's 16 MB. */
  limited: boolean;
  page: number;
  perPage: number;
  rows: Row[];
  total: number;
}

export interface Filter {
  col: string;
  op: string;
  val: string;
}

export interface TableQuery {
  page: number;
  perPage: number;
  sortCol?: string;
  sortDir?: 'asc' | 'desc';
  filters: Filter[];
}

export interface RowInserted {
  success: boolean;
}

/** An update or delete that matched no row fails with 404 instead. */
export interface RowEdited {
  affected: number;
  success: boolean;
}

/**
 * The console's answer: a failed statement arrives with status 200 and `error`.
 * `rolledBack` comes only when the text left a transaction open, which the
 * server rolled back.
 */
export type QueryAnswer =
  | ErrorBody
  | {
      affected: number;
      columns: string[];
      duration: string;
      limited: boolean;
      notificationsDropped?: number;
      rolledBack?: boolean;
      rows: Row[];
    };

export type QueryResult =
  | {
      kind: 'rows';
      columns: string[];
      rows: Row[];
      limited: boolean;
      duration: string;
      rolledBack?: true;
      notificationsDropped?: number;
    }
  | { kind: 'changed'; affected: number; duration: string; rolledBack?: true; notificationsDropped?: number }
  | { kind: 'error'; error: string };

/** The query string of a table page; filters repeat their three keys. */
/**
 * Where one row is edited or deleted: the first key column and its value in
 * the path, every further one as a `keyCol` and `keyVal` of the query string.
 */
export function rowPath(connection: string, table: string, key: [string, string][]): string {
  const [first, ...rest] = key;
  if (!first) throw new Error('a row is addressed by its key');
  const path = apiPath('db', connection, 'tables', table, 'rows', first[0], first[1]);
  if (rest.length === 0) return path;
  const params = new URLSearchParams();
  for (const [col, val] of rest) {
    params.append('keyCol', col);
    params.append('keyVal', val);
  }
  return `${path}?${params.toString()}`;
}

export function tableQueryString(q: TableQuery): string {
  const params = new URLSearchParams();
  params.set('page', String(q.page));
  params.set('perPage', String(q.perPage));
  if (q.sortCol) {
    params.set('sortCol', q.sortCol);
    params.set('sortDir', q.sortDir ?? 'asc');
  }
  for (const f of q.filters) {
    if (!f.col) continue;
    params.append('filterCol', f.col);
    params.append('filterOp', f.op);
    params.append('filterVal', f.val);
  }
  return params.toString();
}

/**
 * What the console says after a result of which rows were left out. The
 * server keeps 1000 rows at most, and fewer when their values reach 16 MB
 * first: fewer rows than that mean the size ended the result.
 */
export function limitNote(rows: number): string {
  if (rows >= 1000) return 'limited to the first 1000; add a LIMIT of your own to see more';
  if (rows === 0) return 'none shown, as the first row alone holds more than 16 MB; select fewer or smaller columns';
  return `limited to the first ${rows}, as the values reached 16 MB; select fewer or smaller columns to see more`;
}

/**
 * What the table page says when the server ended a page early, as its rows'
 * values reached 16 MB: the rest of the page is not shown.
 */
export function pageCutNote(rows: number): string {
  if (rows === 0) return 'No row shown: the first row alone holds more than 16 MB.';
  return `Only the first ${rows} rows of this page are shown, as their values reached 16 MB.`;
}

/** What the console shows: rows when the statement returned columns. */
export function toQueryResult(body: QueryAnswer): QueryResult {
  if ('error' in body) return { kind: 'error', error: body.error };
  const notes = {
    ...(body.rolledBack ? { rolledBack: true as const } : {}),
    // The server keeps none of the notifications a text's own LISTEN got.
    ...(body.notificationsDropped ? { notificationsDropped: body.notificationsDropped } : {}),
  };
  if (body.columns.length > 0) {
    return {
      kind: 'rows',
      columns: body.columns,
      rows: body.rows,
      limited: body.limited,
      duration: body.duration,
      ...notes,
    };
  }
  return { kind: 'changed', affected: body.affected, duration: body.duration, ...notes };
}

export class Api {
  constructor(private readonly fetchFn: Fetch = (input, init) => fetch(input, init)) {}

  async request<T>(method: string, path: string, body?: unknown): Promise<T> {
    const init: RequestInit = { method, headers: {} };
    if (body !== undefined) {
      init.headers = { 'Content-Type': 'application/json' };
      init.body = JSON.stringify(body);
    }
    let response: Response;
    try {
      response = await this.fetchFn(path, init);
    } catch (e) {
      throw new ApiError(`The server cannot be reached (${e instanceof Error ? e.message : String(e)})`, 0);
    }
    if (!response.ok) throw new ApiError(await errorText(response), response.status);
    return (await response.json()) as T;
  }

  config() {
    return this.request<ConfigInfo>('GET', apiPath('config'));
  }
  listSchemas() {
    return this.request<SchemaSummary[]>('GET', apiPath('schemas'));
  }
  getSchema(name: string) {
    return this.request<SchemaDetail>('GET', apiPath('schemas', name));
  }
  createSchema(input: { name: string; group?: string; rawYaml?: string }) {
    return this.request<SchemaSaved>('POST', apiPath('schemas'), input);
  }
  updateSchema(name: string, rawYaml: string) {
    return this.request<SchemaSaved>('PUT', apiPath('schemas', name), { rawYaml });
  }
  deleteSchema(name: string) {
    return this.request<SchemaDeleted>('DELETE', apiPath('schemas', name));
  }
  er() {
    return this.request<ERData>('GET', apiPath('er'));
  }
  schemaEr(name: string) {
    return this.request<ERData>('GET', apiPath('er', name));
  }
  snapshot() {
    return this.request<LockVersion | null>('GET', apiPath('snapshot'));
  }
  /** Every version without its snapshot (`?version=N` answers one in full). */
  history() {
    return this.request<VersionChanges[]>('GET', apiPath('history'));
  }
  schemaHistory(name: string) {
    return this.request<VersionChanges[]>('GET', apiPath('history', name));
  }
  connections() {
    return this.request<ConnectionInfo[]>('GET', apiPath('db', 'connections'));
  }
  connect(name: string) {
    return this.request<ConnectionState>('POST', apiPath('db', 'connections', name, 'connect'));
  }
  disconnect(name: string) {
    return this.request<ConnectionState>('POST', apiPath('db', 'connections', name, 'disconnect'));
  }
  credentials(name: string) {
    return this.request<Credentials>('GET', apiPath('db', 'connections', name, 'credentials'));
  }
  saveCredentials(name: string, input: CredentialsInput) {
    const body: Record<string, string> = { host: input.host, port: input.port, user: input.user, dbname: input.dbname };
    if (input.pass) body.pass = input.pass;
    return this.request<CredentialsSaved>('POST', apiPath('db', 'connections', name, 'credentials'), body);
  }
  tables(connection: string) {
    return this.request<TableInfo[]>('GET', apiPath('db', connection, 'tables'));
  }
  structure(connection: string, table: string) {
    return this.request<TableStructure>('GET', apiPath('db', connection, 'tables', table, 'structure'));
  }
  tableData(connection: string, table: string, q: TableQuery) {
    return this.request<TableData>('GET', `${apiPath('db', connection, 'tables', table, 'data')}?${tableQueryString(q)}`);
  }
  insertRow(connection: string, table: string, values: Record<string, string | null>) {
    return this.request<RowInserted>('POST', apiPath('db', connection, 'tables', table, 'rows'), values);
  }
  /** `key`: each column of the table's row key with the row's value in it. */
  updateRow(connection: string, table: string, key: [string, string][], values: Record<string, string | null>) {
    return this.request<RowEdited>('PUT', rowPath(connection, table, key), values);
  }
  deleteRow(connection: string, table: string, key: [string, string][]) {
    return this.request<RowEdited>('DELETE', rowPath(connection, table, key));
  }

  async query(connection: string, sql: string): Promise<QueryResult> {
    const body = await this.request<QueryAnswer>('POST', apiPath('db', connection, 'query'), { sql });
    return toQueryResult(body);
  }
}

export const api = new Api();
