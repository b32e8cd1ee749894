// What the data grid works out from the table's structure and the rows it
// holds: the key that addresses a row, how a value reads in a cell, and the
// body of an edit.
import type { ColumnInfo, Row } from './api';

/**
 * What addresses one row, as the server named the table's row key: each key
 * column with the row's value in it, in the form an edit box shows it (a
 * binary key's value is its base64, which the server reads back as bytes).
 * Null when the table has no key, and its rows are only shown.
 */
export function rowAddress(rowKey: string[], row: Row): [string, string][] | null {
  if (rowKey.length === 0) return null;
  return rowKey.map((col) => [col, editText(row[col])]);
}

/** A row's key as the page names the row: "1" for one column, "1, 2" for several. */
export function rowLabel(address: [string, string][]): string {
  return address.map(([, val]) => val).join(', ');
}

// A date or time as the server sends it: RFC 3339, in UTC ("Z") for a
// value that has no zone of its own.
const RFC3339 = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2}:\d{2}(?:\.\d+)?)(Z|[+-]\d{2}:\d{2}(?::\d{2})?)$/;

/**
 * A value in the form its column takes it back, so that what the grid
 * shows can be edited and sent as it stands: a date column's date alone, a
 * date-and-time column without a zone as "YYYY-MM-DD HH:MM:SS" (MariaDB
 * refuses the RFC 3339 form, SQLite would store it as other text than the
 * application's). A value that is more than that form holds (a time in a
 * date column, a zone other than UTC) and zoned columns keep the server's
 * form.
 */
export function inColumnForm(type: string, value: unknown): unknown {
  if (typeof value !== 'string') return value;
  const m = RFC3339.exec(value);
  if (!m) return value;
  const [, date, time, zone] = m;
  const base = type.trim().toLowerCase().replace(/\s*\(.*\)$/, '');
  if (zone !== 'Z') return value;
  if (base === 'date') return time === '00:00:00' ? date : value;
  if (base === 'datetime' || base === 'timestamp' || base === 'timestamp without time zone') return `${date} ${time}`;
  return value;
}

/** The rows of a page with their values in their columns' forms (inColumnForm). */
export function rowsInColumnForms(rows: Row[], columns: ColumnInfo[]): Row[] {
  const types = new Map(columns.map((c) => [c.name, c.type]));
  return rows.map((row) => {
    const out: Row = {};
    for (const [name, value] of Object.entries(row)) {
      const type = types.get(name);
      out[name] = type === undefined ? value : inColumnForm(type, value);
    }
    return out;
  });
}

/** A value as a cell shows it; NULL is told apart from the empty text. */
export function cellText(value: unknown): string {
  if (value === null || value === undefined) return 'NULL';
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

/** A value as an edit box starts out (booleans as the 1 or 0 the server stores). */
export function editText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'boolean') return value ? '1' : '0';
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

export interface CellEdit {
  text: string;
  isNull: boolean;
}

/**
 * The body of an update: only the cells that changed, each as text or as
 * null when its NULL toggle is on. An empty object means nothing to send.
 */
export function updateBody(original: Row, edits: Record<string, CellEdit>): Record<string, string | null> {
  const body: Record<string, string | null> = {};
  for (const [col, e] of Object.entries(edits)) {
    const before = original[col];
    if (e.isNull) {
      if (before !== null && before !== undefined) body[col] = null;
      continue;
    }
    if (before === null || before === undefined || editText(before) !== e.text) body[col] = e.text;
  }
  return body;
}

/**
 * The body of an insert: every filled or NULL-toggled cell; auto-increment
 * columns left empty are left out so the database numbers the row.
 */
export function insertBody(columns: ColumnInfo[], edits: Record<string, CellEdit>): Record<string, string | null> {
  const body: Record<string, string | null> = {};
  for (const c of columns) {
    const e = edits[c.name];
    if (!e) continue;
    if (e.isNull) body[c.name] = null;
    else if (e.text !== '') body[c.name] = e.text;
  }
  return body;
}

export type SortState = { col: string; dir: 'asc' | 'desc' } | null;

/** A click on a column header: ascending, then descending, then the table's own order. */
export function nextSort(current: SortState, col: string): SortState {
  if (!current || current.col !== col) return { col, dir: 'asc' };
  if (current.dir === 'asc') return { col, dir: 'desc' };
  return null;
}

export function pageCount(total: number, perPage: number): number {
  return Math.max(1, Math.ceil(total / perPage));
}

export const FILTER_OPERATORS = ['=', '!=', '>', '<', '>=', '<=', 'like', 'not like', 'is null', 'is not null'] as const;

export function operatorTakesValue(op: string): boolean {
  return op !== 'is null' && op !== 'is not null';
}
