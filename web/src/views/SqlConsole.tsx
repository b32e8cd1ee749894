import { useState } from 'react';
import { sql } from '@codemirror/lang-sql';
import { api, limitNote, type QueryResult } from '../api';
import { CodeEditor } from '../components/CodeEditor';
import { ErrorText, Loading, message, useLoad } from '../components/common';
import { cellText } from '../tableLogic';
import { AppLink } from '../components/AppLink';

const sqlLanguage = sql();

export function SqlConsoleView() {
  const connections = useLoad(() => api.connections(), []);
  const [chosen, setChosen] = useState<string | null>(null);
  const [text, setText] = useState('');
  const [result, setResult] = useState<QueryResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const open = (connections.data ?? []).filter((c) => c.connected);
  const connection = open.find((c) => c.name === chosen)?.name ?? open[0]?.name ?? null;

  const run = async () => {
    if (!connection || !text.trim()) return;
    setRunning(true);
    setError(null);
    setResult(null);
    try {
      setResult(await api.query(connection, text));
    } catch (e) {
      const m = message(e);
      setError(m.includes('not connected') ? `${m}: the connection was closed; connect again under Database.` : m);
      if (m.includes('not connected')) connections.reload();
    } finally {
      setRunning(false);
    }
  };

  return (
    <div className="sql-console">
      <div className="toolbar">
        <h1>SQL console</h1>
        {open.length > 0 && (
          <label>
            Connection
            <select value={connection ?? ''} onChange={(e) => setChosen(e.target.value)}>
              {open.map((c) => (
                <option key={c.name} value={c.name}>
                  {c.name} ({c.driver})
                </option>
              ))}
            </select>
          </label>
        )}
        <button type="button" onClick={run} disabled={!connection || running || !text.trim()}>
          Run
        </button>
        <span className="muted">Ctrl+Enter runs too</span>
      </div>
      {connections.loading && !connections.data && <Loading />}
      <ErrorText error={connections.error} />
      {connections.data && open.length === 0 && (
        <p className="hint">
          No open connection.{' '}
          <AppLink to={{ view: 'db' }}>Connect under Database</AppLink>
          .
        </p>
      )}
      <CodeEditor value={text} onChange={setText} language={sqlLanguage} label="SQL" height="180px" onSubmit={run} />
      {running && <Loading label="Running…" />}
      <ErrorText error={error} />
      {result?.kind === 'error' && <ErrorText error={result.error} />}
      {result && result.kind !== 'error' && result.rolledBack && (
        <p className="hint" role="note">
          The text left a transaction open: it was rolled back, and nothing done in it was kept. End a transaction
          within the text (COMMIT).
        </p>
      )}
      {result && result.kind !== 'error' && result.notificationsDropped && (
        <p className="hint" role="note">
          {result.notificationsDropped} notification{result.notificationsDropped === 1 ? '' : 's'} sent to this
          session&apos;s own LISTEN {result.notificationsDropped === 1 ? 'was' : 'were'} not kept.
        </p>
      )}
      {result?.kind === 'changed' && (
        <p className="ok" role="status">
          {result.affected} row{result.affected === 1 ? '' : 's'} affected ({result.duration})
        </p>
      )}
      {result?.kind === 'rows' && (
        <>
          <p role="status" className="muted">
            {result.rows.length} row{result.rows.length === 1 ? '' : 's'} in {result.duration}
            {result.limited ? ` — ${limitNote(result.rows.length)}` : ''}
          </p>
          <div className="grid-scroll">
            <table className="grid" aria-label="Query result">
              <thead>
                <tr>
                  {result.columns.map((c, i) => (
                    <th key={i} scope="col">
                      {c}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {result.rows.map((r, i) => (
                  <tr key={i}>
                    {result.columns.map((c, j) => (
                      <td key={j} className={r[c] === null ? 'null' : undefined}>
                        {cellText(r[c])}
                      </td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </>
      )}
    </div>
  );
}
