// The database browser: a connection chosen and opened, its tables, and
// one table's rows or structure (the parts under database/).
import { useState } from 'react';
import { api } from '../api';
import { ErrorText, Loading, useLoad } from '../components/common';
import { ConnectionPanel } from './database/ConnectionPanel';
import { TableList } from './database/TableList';
import { TableView } from './database/TableView';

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
