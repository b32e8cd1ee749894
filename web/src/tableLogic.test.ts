import { describe, expect, it } from 'vitest';
import type { ColumnInfo } from './api';
import { cellText, editText, inColumnForm, insertBody, nextSort, pageCount, rowAddress, rowLabel, rowsInColumnForms, updateBody } from './tableLogic';
import { toLayoutGraph } from './erLayout';

const col = (name: string, primaryKey = false): ColumnInfo => ({ name, type: 'TEXT', nullable: true, default: null, primaryKey });

describe('table logic', () => {
  it('addresses a row by every column of its key', () => {
    const row = { post_id: 1, tag_id: 2, note: 'x', blob: 'AAH/' };
    expect(rowAddress(['post_id', 'tag_id'], row)).toEqual([
      ['post_id', '1'],
      ['tag_id', '2'],
    ]);
    expect(rowLabel(rowAddress(['post_id', 'tag_id'], row) ?? [])).toBe('1, 2');
    expect(rowAddress(['blob'], row)).toEqual([['blob', 'AAH/']]);
    expect(rowAddress([], row)).toBeNull();
  });

  it.each([
    [null, 'NULL', ''],
    [0, '0', '0'],
    ['', '', ''],
    [true, 'true', '1'],
    [false, 'false', '0'],
    [{ a: 1 }, '{"a":1}', '{"a":1}'],
  ])('%j shows as %j and edits as %j', (value, shown, edited) => {
    expect(cellText(value)).toBe(shown);
    expect(editText(value)).toBe(edited);
  });

  // What the grid shows of a date is what it sends back when the cell is
  // saved as shown: the column's own form, which every engine takes.
  it.each([
    ['date', '2020-01-02T00:00:00Z', '2020-01-02'],
    ['DATE', '2020-01-02T00:00:00Z', '2020-01-02'],
    ['datetime', '2020-01-02T03:04:05Z', '2020-01-02 03:04:05'],
    ['datetime(6)', '2020-01-02T03:04:05.25Z', '2020-01-02 03:04:05.25'],
    ['timestamp', '2020-01-02T00:00:00Z', '2020-01-02 00:00:00'],
    ['timestamp without time zone', '2020-01-02T03:04:05Z', '2020-01-02 03:04:05'],
    ['timestamp with time zone', '2020-01-02T03:04:05Z', '2020-01-02T03:04:05Z'],
    ['date', '2020-01-02T03:04:05Z', '2020-01-02T03:04:05Z'],
    ['datetime', '2020-01-02T03:04:05+02:00', '2020-01-02T03:04:05+02:00'],
    ['text', '2020-01-02T00:00:00Z', '2020-01-02T00:00:00Z'],
    ['date', null, null],
  ])('a %s value %j is shown and sent as %j', (type, value, form) => {
    expect(inColumnForm(type, value)).toBe(form);
  });

  it('saves a date edited as shown in the column form', () => {
    const columns = [col('id', true), { ...col('day'), type: 'date' }];
    const row = rowsInColumnForms([{ id: 1, day: '2020-01-02T00:00:00Z' }], columns)[0] ?? {};
    expect(editText(row.day)).toBe('2020-01-02');
    expect(updateBody(row, { day: { text: '2020-01-03', isNull: false } })).toEqual({ day: '2020-01-03' });
    expect(updateBody(row, { day: { text: editText(row.day), isNull: false } })).toEqual({});
  });

  it('sends only the changed cells of an edit, NULL as null', () => {
    const row = { id: 7, name: 'a', qty: 3, note: null, flag: true };
    expect(
      updateBody(row, {
        id: { text: '7', isNull: false },
        name: { text: 'b', isNull: false },
        qty: { text: '3', isNull: true },
        note: { text: '', isNull: false },
        flag: { text: '1', isNull: false },
      }),
    ).toEqual({ name: 'b', qty: null, note: '' });
    expect(updateBody(row, { note: { text: '', isNull: true } })).toEqual({});
  });

  it('leaves empty cells out of an insert', () => {
    expect(
      insertBody([col('id', true), col('name'), col('note')], {
        id: { text: '', isNull: false },
        name: { text: 'x', isNull: false },
        note: { text: '', isNull: true },
      }),
    ).toEqual({ name: 'x', note: null });
  });

  it('cycles the sort of a column and restarts on another', () => {
    expect(nextSort(null, 'a')).toEqual({ col: 'a', dir: 'asc' });
    expect(nextSort({ col: 'a', dir: 'asc' }, 'a')).toEqual({ col: 'a', dir: 'desc' });
    expect(nextSort({ col: 'a', dir: 'desc' }, 'a')).toBeNull();
    expect(nextSort({ col: 'a', dir: 'desc' }, 'b')).toEqual({ col: 'b', dir: 'asc' });
  });

  it.each([
    [0, 1],
    [50, 1],
    [51, 2],
    [10000, 200],
  ])('%i rows make %i pages of 50', (total, pages) => {
    expect(pageCount(total, 50)).toBe(pages);
  });
});

describe('toLayoutGraph', () => {
  it('lays out only edges between drawn boxes', () => {
    const g = toLayoutGraph({
      nodes: [
        { id: 'Post', name: 'Post', kind: 'object', group: '', tableName: 'posts', properties: null },
        { id: 'User', name: 'User', kind: 'object', group: '', tableName: 'users', properties: [{ name: 'email', type: 'Email' }] },
      ],
      edges: [
        { id: 'e1', source: 'Post', target: 'User', relation: 'ManyToOne', label: 'author (N:1)' },
        { id: 'e2', source: 'Post', target: 'Taggable', relation: 'ManyToOne', label: 'x (N:1)' },
        { id: 'e3', source: 'User', target: 'User', relation: 'ManyToOne', label: 'parent (N:1)' },
      ],
    });
    expect(g.children.map((c) => c.id)).toEqual(['Post', 'User']);
    expect(g.edges).toEqual([{ id: 'e1', sources: ['Post'], targets: ['User'] }]);
    expect(toLayoutGraph({ nodes: null, edges: null }).children).toEqual([]);
  });
});
