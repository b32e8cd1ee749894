// What the data grid works out from the table's structure and the rows it
// holds: the key that addresses a row, how a value reads in a cell, and the
// body of an edit.
import type { ColumnInfo, Row } from './api';

/** The column that addresses a row: the (first) primary-key column, if any. */
export function keyColumn(columns: ColumnInfo[]): string | null {
  return columns.find((c) => c.primaryKey)?.name ?? null;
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
