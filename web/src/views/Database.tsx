import { useEffect, useMemo, useState } from 'react';
import { flexRender, getCoreRowModel, useReactTable, type ColumnDef } from '@tanstack/react-table';
import { api, type ConnectionInfo, type Filter, type Row, type TableData, type TableStructure } from '../api';
import { ConfirmDialog, ErrorText, Loading, message, useLoad } from '../components/common';
import {
  FILTER_OPERATORS,
  cellText,
  editText,
  insertBody,
  keyColumn,
  nextSort,
  operatorTakesValue,
  pageCount,
  updateBody,
  type CellEdit,
  type SortState,
} from '../tableLogic';

const PER_PAGE = 50;

export function DatabaseView() {
  const connections = useLoad(() => api.connections(), []);
  const [selected, setSelected] = useState<string | null>(null);
  const [table, setTable] = useState<string | null>(null);
  const list = connections.data ?? [];
  const current = list.find((c) => c.name === selected) ?? list[0] ?? null;

  return (
    <div className="database">
      <section className="db-side" aria-labelledby="db-title">
        <h1 id="db-title">Database</h1>
        {connections.loading && !connections.data && <Loading />}
        <ErrorText error={connections.error} />
        {connections.data && list.length === 0 && <p className="hint">The configuration names no connections.</p>}
        {list.length > 0 && (
          <label>
            Connection
            <select
              value={current?.name ?? ''}
              onChange={(e) => {
                setSelected(e.target.value);
                setTable(null);
              }}
            >
              {list.map((c) => (
                <option key={c.name} value={c.name}>
                  {c.name} ({c.driver}){c.connected ? ' — connected' : ''}
                </option>
              ))}
            </select>
          </label>
        )}
        {current && (
          <ConnectionPanel
            key={current.name}
            connection={current}
            onChanged={() => {
              connections.reload();
              setTable(null);
            }}
          />
        )}
        {current?.connected && <TableList connection={current.name} selected={table} onSelect={setTable} />}
      </section>
      <section className="db-main" aria-label="Table">
        {current?.connected && table ? (
          <TableView key={`${current.name}/${table}`} connection={current.name} table={table} onLost={connections.reload} />
        ) : (
          <p className="hint">{current?.connected ? 'Choose a table.' : 'Connect to browse the tables.'}</p>
        )}
      </section>
    </div>
  );
}

function ConnectionPanel({ connection, onChanged }: { connection: ConnectionInfo; onChanged: () => void }) {
  const stored = useLoad(() => api.credentials(connection.name), [connection.name]);
  const [form, setForm] = useState({ host: '', port: '', user: '', dbname: '' });
  const [pass, setPass] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (stored.data) setForm(stored.data);
  }, [stored.data]);
  const sqlite = connection.driver.toLowerCase() === 'sqlite';
  const changed =
    !!stored.data &&
    (form.host !== stored.data.host || form.port !== stored.data.port || form.user !== stored.data.user || form.dbname !== stored.data.dbname);

  const connect = async (e: React.FormEvent) => {
    e.preventDefault();
    setBusy(true);
    setError(null);
    try {
      // Unchanged settings are not sent again: the stored password, which
      // the page never sees, stays as it is.
      if (changed || pass) await api.saveCredentials(connection.name, { ...form, pass: pass || undefined });
      await api.connect(connection.name);
      setPass('');
      onChanged();
    } catch (err) {
      setError(message(err));
    } finally {
      setBusy(false);
    }
  };
  const disconnect = async () => {
    setBusy(true);
    setError(null);
    try {
      await api.disconnect(connection.name);
      onChanged();
    } catch (err) {
      setError(message(err));
    } finally {
      setBusy(false);
    }
  };
  const field = (key: keyof typeof form, label: string) => (
    <label>
      {label}
      <input value={form[key]} onChange={(e) => setForm({ ...form, [key]: e.target.value })} disabled={connection.connected} />
    </label>
  );

  if (stored.loading && !stored.data) return <Loading />;
  return (
    <form className="form connection-form" onSubmit={connect} aria-label={`Connection ${connection.name}`}>
      <p>
        <strong>{connection.name}</strong> — {connection.driver}:{' '}
        <span className={connection.connected ? 'ok' : 'muted'}>{connection.connected ? 'connected' : 'not connected'}</span>
      </p>
      <ErrorText error={stored.error} />
      {field('host', sqlite ? 'Database file' : 'Host')}
      {!sqlite && field('port', 'Port')}
      {!sqlite && field('user', 'User')}
      {!sqlite && (
        <label>
          Password
          <input
            type="password"
            value={pass}
            autoComplete="off"
            placeholder="not shown"
            onChange={(e) => setPass(e.target.value)}
            disabled={connection.connected}
            aria-describedby="pass-hint"
          />
          <small id="pass-hint" className="muted">
            The stored password is never shown. Changed settings saved without one store an empty password.
          </small>
        </label>
      )}
      {!sqlite && field('dbname', 'Database name')}
      <ErrorText error={error} />
      <div className="actions">
        {connection.connected ? (
          <button type="button" onClick={disconnect} disabled={busy}>
            Disconnect
          </button>
        ) : (
          <button type="submit" disabled={busy}>
            Connect
          </button>
        )}
      </div>
    </form>
  );
}

function TableList(props: { connection: string; selected: string | null; onSelect: (t: string) => void }) {
  const tables = useLoad(() => api.tables(props.connection), [props.connection]);
  return (
    <nav aria-label="Tables" className="table-list">
      <h2>Tables</h2>
      {tables.loading && !tables.data && <Loading />}
      <ErrorText error={tables.error} />
      {tables.data && tables.data.length === 0 && <p className="hint">No tables.</p>}
      <ul>
        {(tables.data ?? []).map((t) => (
          <li key={t.name}>
            <button
              type="button"
              className={t.name === props.selected ? 'link selected' : 'link'}
              aria-current={t.name === props.selected ? 'true' : undefined}
              onClick={() => props.onSelect(t.name)}
            >
              {t.name}
              {t.rows > 0 && <span className="muted"> {t.rows}</span>}
            </button>
          </li>
        ))}
      </ul>
    </nav>
  );
}

function TableView(props: { connection: string; table: string; onLost: () => void }) {
  const [tab, setTab] = useState<'data' | 'structure'>('data');
  const structure = useLoad(() => api.structure(props.connection, props.table), [props.connection, props.table]);
  return (
    <div className="table-view">
      <div className="toolbar">
        <h2>{props.table}</h2>
        <div role="tablist" aria-label="Table views">
          <button type="button" role="tab" aria-selected={tab === 'data'} onClick={() => setTab('data')}>
            Data
          </button>
          <button type="button" role="tab" aria-selected={tab === 'structure'} onClick={() => setTab('structure')}>
            Structure
          </button>
        </div>
      </div>
      {structure.loading && !structure.data && <Loading />}
      <ErrorText error={structure.error} />
      {structure.data && tab === 'data' && <DataGrid {...props} structure={structure.data} />}
      {structure.data && tab === 'structure' && <StructureView structure={structure.data} />}
    </div>
  );
}

function StructureView({ structure }: { structure: TableStructure }) {
  return (
    <div className="structure">
      <table className="list-table" aria-label="Columns">
        <thead>
          <tr>
            <th scope="col">Column</th>
            <th scope="col">Type</th>
            <th scope="col">Nullable</th>
            <th scope="col">Default</th>
            <th scope="col">Key</th>
          </tr>
        </thead>
        <tbody>
          {structure.columns.map((c) => (
            <tr key={c.name}>
              <td>{c.name}</td>
              <td>{c.type}</td>
              <td>{c.nullable ? 'yes' : 'no'}</td>
              <td>{c.default ?? <span className="muted">none</span>}</td>
              <td>{c.primaryKey ? 'primary' : ''}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <h3>Indexes</h3>
      {structure.indexes.length === 0 ? (
        <p className="hint">None.</p>
      ) : (
        <ul>
          {structure.indexes.map((i) => (
            <li key={i.name}>
              {i.name} ({i.columns.join(', ')}){i.unique ? ' unique' : ''}
            </li>
          ))}
        </ul>
      )}
      <h3>Foreign keys</h3>
      {structure.foreignKeys.length === 0 ? (
        <p className="hint">None.</p>
      ) : (
        <ul>
          {structure.foreignKeys.map((f, i) => (
            <li key={i}>
              {f.column} → {f.referencedTable}.{f.referencedColumn}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function FilterBar(props: { columns: string[]; onApply: (filters: Filter[]) => void }) {
  const [filters, setFilters] = useState<Filter[]>([]);
  const update = (i: number, change: Partial<Filter>) => setFilters(filters.map((f, j) => (j === i ? { ...f, ...change } : f)));
  return (
    <form
      className="filters"
      aria-label="Filters"
      onSubmit={(e) => {
        e.preventDefault();
        props.onApply(filters);
      }}
    >
      {filters.map((f, i) => (
        <div className="filter" key={i}>
          <select aria-label={`Filter ${i + 1} column`} value={f.col} onChange={(e) => update(i, { col: e.target.value })}>
            {props.columns.map((c) => (
              <option key={c}>{c}</option>
            ))}
          </select>
          <select aria-label={`Filter ${i + 1} operator`} value={f.op} onChange={(e) => update(i, { op: e.target.value })}>
            {FILTER_OPERATORS.map((o) => (
              <option key={o}>{o}</option>
            ))}
          </select>
          {operatorTakesValue(f.op) && (
            <input aria-label={`Filter ${i + 1} value`} value={f.val} onChange={(e) => update(i, { val: e.target.value })} />
          )}
          <button type="button" className="link" aria-label={`Remove filter ${i + 1}`} onClick={() => setFilters(filters.filter((_, j) => j !== i))}>
            ✕
          </button>
        </div>
      ))}
      <button type="button" onClick={() => setFilters([...filters, { col: props.columns[0] ?? '', op: '=', val: '' }])}>
        Add filter
      </button>
      <button type="submit">Apply filters</button>
    </form>
  );
}

function EditCell(props: { column: string; edit: CellEdit; onChange: (e: CellEdit) => void }) {
  return (
    <span className="edit-cell">
      <input
        aria-label={`Value of ${props.column}`}
        value={props.edit.text}
        disabled={props.edit.isNull}
        onChange={(e) => props.onChange({ ...props.edit, text: e.target.value })}
      />
      <label className="null-toggle">
        <input type="checkbox" checked={props.edit.isNull} onChange={(e) => props.onChange({ ...props.edit, isNull: e.target.checked })} />
        NULL<span className="sr-only"> for {props.column}</span>
      </label>
    </span>
  );
}

function DataGrid(props: { connection: string; table: string; structure: TableStructure; onLost: () => void }) {
  const { connection, table, structure } = props;
  const [page, setPage] = useState(1);
  const [sort, setSort] = useState<SortState>(null);
  const [filters, setFilters] = useState<Filter[]>([]);
  const [editing, setEditing] = useState<{ index: number; edits: Record<string, CellEdit> } | null>(null);
  const [adding, setAdding] = useState<Record<string, CellEdit> | null>(null);
  const [deleting, setDeleting] = useState<Row | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const key = keyColumn(structure.columns);

  const data = useLoad(
    () => api.tableData(connection, table, { page, perPage: PER_PAGE, sortCol: sort?.col, sortDir: sort?.dir, filters }),
    [connection, table, page, sort, filters],
  );
  const current: TableData | undefined = data.data;
  const columnNames = current?.columns.length ? current.columns : structure.columns.map((c) => c.name);
  useEffect(() => {
    if (data.error?.includes('not connected')) props.onLost();
  }, [data.error]);

  const startEdit = (index: number, row: Row) => {
    const edits: Record<string, CellEdit> = {};
    for (const c of columnNames) edits[c] = { text: editText(row[c]), isNull: row[c] === null };
    setEditing({ index, edits });
    setActionError(null);
  };

  const saveEdit = async (row: Row) => {
    if (!editing || !key) return;
    const body = updateBody(row, editing.edits);
    setActionError(null);
    if (Object.keys(body).length === 0) {
      setEditing(null);
      return;
    }
    try {
      await api.updateRow(connection, table, key, editText(row[key]), body);
      setEditing(null);
      setNotice('Row saved.');
      data.reload();
    } catch (e) {
      setActionError(message(e));
    }
  };

  const confirmDelete = async () => {
    const row = deleting;
    setDeleting(null);
    if (!row || !key) return;
    setActionError(null);
    try {
      await api.deleteRow(connection, table, key, editText(row[key]));
      setNotice('Row deleted.');
      data.reload();
    } catch (e) {
      setActionError(message(e));
    }
  };

  const insert = async () => {
    if (!adding) return;
    setActionError(null);
    try {
      await api.insertRow(connection, table, insertBody(structure.columns, adding));
      setAdding(null);
      setNotice('Row added.');
      data.reload();
    } catch (e) {
      setActionError(message(e));
    }
  };

  const columns = useMemo<ColumnDef<Row>[]>(
    () => [
      ...columnNames.map<ColumnDef<Row>>((name) => ({
        id: name,
        header: name,
        cell: ({ row }) => {
          if (editing?.index === row.index) {
            const edit = editing.edits[name] ?? { text: '', isNull: false };
            return <EditCell column={name} edit={edit} onChange={(e) => setEditing({ ...editing, edits: { ...editing.edits, [name]: e } })} />;
          }
          const v = row.original[name];
          return <span className={v === null ? 'null' : undefined}>{cellText(v)}</span>;
        },
      })),
      {
        id: '__actions',
        header: () => <span className="sr-only">Actions</span>,
        cell: ({ row }) => {
          if (!key) return <span className="muted" title="The table has no primary key">read only</span>;
          const id = cellText(row.original[key]);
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
    [columnNames.join('\u0000'), editing, key],
  );

  const grid = useReactTable({
    data: current?.rows ?? [],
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
      <ErrorText error={data.error} />
      <ErrorText error={actionError} />
      {adding && (
        <form
          className="add-row"
          aria-label="New row"
          onSubmit={(e) => {
            e.preventDefault();
            void insert();
          }}
        >
          {structure.columns.map((c) => (
            <div key={c.name} className="add-field">
              <span>{c.name}</span>
              <EditCell column={c.name} edit={adding[c.name] ?? { text: '', isNull: false }} onChange={(e) => setAdding({ ...adding, [c.name]: e })} />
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
                  if (id === '__actions') return <th key={h.id}>{flexRender(h.column.columnDef.header, h.getContext())}</th>;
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
                  <td key={c.id}>{flexRender(c.column.columnDef.cell, c.getContext())}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
        {current && current.rows.length === 0 && <p className="hint">No rows.</p>}
      </div>
      <ConfirmDialog
        open={deleting !== null}
        title="Delete this row?"
        text={deleting && key ? `The row with ${key} = ${cellText(deleting[key])} is deleted from ${table}.` : ''}
        confirmLabel="Delete row"
        onConfirm={confirmDelete}
        onCancel={() => setDeleting(null)}
      />
    </div>
  );
}
