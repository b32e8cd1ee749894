import { useCallback, useEffect, useMemo, useState } from 'react';
import { flexRender, getCoreRowModel, useReactTable, type ColumnDef } from '@tanstack/react-table';
import { api, pageCutNote, type Filter, type Row, type TableStructure } from '../../api';
import { ConfirmDialog, ErrorText, useAction, useLoad } from '../../components/common';
import {
  cellText,
  editText,
  insertBody,
  nextSort,
  pageCount,
  rowAddress,
  rowLabel,
  rowsInColumnForms,
  updateBody,
  type CellEdit,
  type SortState,
} from '../../tableLogic';
import { EditCell } from './EditCell';
import { FilterBar } from './FilterBar';

const PER_PAGE = 50;

/** What the delete dialog says of the row: each key column with its value. */
function deleteText(rowKey: string[], row: Row | null, table: string): string {
  const address = row && rowAddress(rowKey, row);
  if (!address) return '';
  return `The row with ${address.map(([col, val]) => `${col} = ${val}`).join(', ')} is deleted from ${table}.`;
}

/** A table's rows a page at a time: sorted, filtered, edited, added, deleted. */
export function DataGrid(props: { connection: string; table: string; structure: TableStructure; onLost: () => void }) {
  const { connection, table, structure, onLost } = props;
  const [page, setPage] = useState(1);
  const [sort, setSort] = useState<SortState>(null);
  const [filters, setFilters] = useState<Filter[]>([]);
  const [editing, setEditing] = useState<{ index: number; edits: Record<string, CellEdit> } | null>(null);
  const [adding, setAdding] = useState<Record<string, CellEdit> | null>(null);
  const [deleting, setDeleting] = useState<Row | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const { error: actionError, setError: setActionError, run } = useAction();
  // The grid edits and deletes one row at a time, addressed by the table's
  // row key as the server names it; a table without one is only shown.
  const rowKey = structure.rowKey;
  const binary = useMemo(() => new Set(structure.columns.filter((c) => c.binary).map((c) => c.name)), [structure.columns]);

  const data = useLoad(
    () => api.tableData(connection, table, { page, perPage: PER_PAGE, sortCol: sort?.col, sortDir: sort?.dir, filters }),
    [connection, table, page, sort, filters],
  );
  const { data: current, reload } = data;
  // Shown, edited and sent back in each column's own form, so that a cell
  // saved as shown is a value the column takes.
  const rows = useMemo(() => (current ? rowsInColumnForms(current.rows, structure.columns) : []), [current, structure.columns]);
  const columnNames = useMemo(
    () => (current?.columns.length ? current.columns : structure.columns.map((c) => c.name)),
    [current, structure.columns],
  );
  useEffect(() => {
    if (data.error?.includes('not connected')) onLost();
  }, [data.error, onLost]);

  const startEdit = useCallback(
    (index: number, row: Row) => {
      const edits: Record<string, CellEdit> = {};
      for (const c of columnNames) edits[c] = { text: editText(row[c]), isNull: row[c] === null };
      setEditing({ index, edits });
      setActionError(null);
    },
    [columnNames, setActionError],
  );

  const saveEdit = useCallback(
    (row: Row) => {
      const address = rowAddress(rowKey, row);
      if (!editing || !address) return;
      const body = updateBody(row, editing.edits);
      setActionError(null);
      if (Object.keys(body).length === 0) {
        setEditing(null);
        return;
      }
      void run(
        () => api.updateRow(connection, table, address, body),
        () => {
          setEditing(null);
          setNotice('Row saved.');
          reload();
        },
      );
    },
    [editing, rowKey, connection, table, run, reload, setActionError],
  );

  const confirmDelete = () => {
    const row = deleting;
    setDeleting(null);
    const address = row && rowAddress(rowKey, row);
    if (!address) return;
    void run(
      () => api.deleteRow(connection, table, address),
      () => {
        setNotice('Row deleted.');
        reload();
      },
    );
  };

  const insert = () => {
    if (!adding) return;
    void run(
      () => api.insertRow(connection, table, insertBody(structure.columns, adding)),
      () => {
        setAdding(null);
        setNotice('Row added.');
        reload();
      },
    );
  };

  const columns = useMemo<ColumnDef<Row>[]>(
    () => [
      ...columnNames.map<ColumnDef<Row>>((name) => ({
        id: name,
        header: name,
        cell: ({ row }) => {
          if (editing?.index === row.index) {
            const edit = editing.edits[name] ?? { text: '', isNull: false };
            return (
              <EditCell
                column={name}
                binary={binary.has(name)}
                edit={edit}
                onChange={(e) => setEditing({ ...editing, edits: { ...editing.edits, [name]: e } })}
              />
            );
          }
          const v = row.original[name];
          return (
            <span className={v === null ? 'null' : undefined} title={binary.has(name) && v !== null ? 'bytes, as base64' : undefined}>
              {cellText(v)}
            </span>
          );
        },
      })),
      {
        id: '__actions',
        header: () => <span className="sr-only">Actions</span>,
        cell: ({ row }) => {
          const address = rowAddress(rowKey, row.original);
          if (!address) return <span className="muted" title={structure.readOnly}>read only</span>;
          const id = rowLabel(address);
          if (editing?.index === row.index) {
            return (
              <span className="row-actions">
                <button type="button" onClick={() => saveEdit(row.original)}>
                  Save row
                </button>
                <button type="button" onClick={() => setEditing(null)}>
                  Cancel
                </button>
              </span>
            );
          }
          return (
            <span className="row-actions">
              <button type="button" aria-label={`Edit row ${id}`} onClick={() => startEdit(row.index, row.original)}>
                Edit
              </button>
              <button type="button" className="danger" aria-label={`Delete row ${id}`} onClick={() => setDeleting(row.original)}>
                Delete
              </button>
            </span>
          );
        },
      },
    ],
    [columnNames, editing, rowKey, binary, structure.readOnly, saveEdit, startEdit],
  );

  const grid = useReactTable({
    data: rows,
    columns,
    getCoreRowModel: getCoreRowModel(),
    manualPagination: true,
    manualSorting: true,
    manualFiltering: true,
    pageCount: current ? pageCount(current.total, PER_PAGE) : -1,
  });

  const pages = current ? pageCount(current.total, PER_PAGE) : 1;
  return (
    <div className="grid-wrap">
      <FilterBar
        columns={columnNames}
        onApply={(f) => {
          setFilters(f);
          setPage(1);
        }}
      />
      <div className="pager" role="group" aria-label="Pages">
        <button type="button" onClick={() => setPage(page - 1)} disabled={page <= 1 || data.loading}>
          Previous page
        </button>
        <span aria-live="polite" data-testid="page-info">
          Page {page} of {pages}
          {current ? ` — ${current.total} rows` : ''}
        </span>
        <button type="button" onClick={() => setPage(page + 1)} disabled={page >= pages || data.loading}>
          Next page
        </button>
        <button
          type="button"
          onClick={() => {
            setAdding({});
            setActionError(null);
          }}
          disabled={adding !== null}
        >
          Add row
        </button>
        {data.loading && <span className="loading" role="status">Loading…</span>}
      </div>
      {notice && (
        <p className="ok" role="status">
          {notice}
        </p>
      )}
      {structure.readOnly && (
        <p className="hint" data-testid="read-only">
          Read only: {structure.readOnly}.
        </p>
      )}
      <ErrorText error={data.error} />
      <ErrorText error={actionError} />
      {adding && (
        <form
          className="add-row"
          aria-label="New row"
          onSubmit={(e) => {
            e.preventDefault();
            insert();
          }}
        >
          {structure.columns.map((c) => (
            <div key={c.name} className="add-field">
              <span>{c.name}</span>
              <EditCell
                column={c.name}
                binary={c.binary === true}
                edit={adding[c.name] ?? { text: '', isNull: false }}
                onChange={(e) => setAdding({ ...adding, [c.name]: e })}
              />
            </div>
          ))}
          <button type="submit">Insert row</button>
          <button type="button" onClick={() => setAdding(null)}>
            Cancel
          </button>
        </form>
      )}
      <div className="grid-scroll">
        <table className="grid" aria-label={`Rows of ${table}`} aria-busy={data.loading}>
          <thead>
            {grid.getHeaderGroups().map((hg) => (
              <tr key={hg.id}>
                {hg.headers.map((h) => {
                  const id = h.column.id;
                  if (id === '__actions') {
                    return (
                      <th key={h.id} className="actions">
                        {flexRender(h.column.columnDef.header, h.getContext())}
                      </th>
                    );
                  }
                  const dir = sort?.col === id ? sort.dir : null;
                  return (
                    <th key={h.id} scope="col" aria-sort={dir === 'asc' ? 'ascending' : dir === 'desc' ? 'descending' : 'none'}>
                      <button
                        type="button"
                        className="sort"
                        aria-label={`Sort by ${id}`}
                        onClick={() => {
                          setSort(nextSort(sort, id));
                          setPage(1);
                        }}
                      >
                        {id}
                        {dir === 'asc' ? ' ▲' : dir === 'desc' ? ' ▼' : ''}
                      </button>
                    </th>
                  );
                })}
              </tr>
            ))}
          </thead>
          <tbody>
            {grid.getRowModel().rows.map((r) => (
              <tr key={r.id}>
                {r.getVisibleCells().map((c) => (
                  <td key={c.id} className={c.column.id === '__actions' ? 'actions' : undefined}>
                    {flexRender(c.column.columnDef.cell, c.getContext())}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
        {current && current.rows.length === 0 && !current.limited && <p className="hint">No rows.</p>}
        {current?.limited && <p className="hint">{pageCutNote(current.rows.length)}</p>}
      </div>
      <ConfirmDialog
        open={deleting !== null}
        title="Delete this row?"
        text={deleteText(rowKey, deleting, table)}
        confirmLabel="Delete row"
        onConfirm={confirmDelete}
        onCancel={() => setDeleting(null)}
      />
    </div>
  );
}
