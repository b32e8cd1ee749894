import { useState } from 'react';
import { api, type LockChange, type VersionChanges } from '../api';
import { ErrorText, Loading, useLoad } from '../components/common';
import { AppLink } from '../components/AppLink';

function describe(c: LockChange): string {
  const target = [c.schema, c.property ?? c.index].filter(Boolean).join('.');
  return target ? `${c.action.replace(/_/g, ' ')}: ${target}` : c.action.replace(/_/g, ' ');
}

function plural(n: number, noun: string): string {
  return `${n} ${noun}${n === 1 ? '' : 's'}`;
}

export function HistoryView() {
  const history = useLoad(() => api.history(), []);
  const snapshot = useLoad(() => api.snapshot(), []);
  const versions = [...(history.data ?? [])].reverse();
  return (
    <div className="history">
      <div className="toolbar">
        <h1>History</h1>
        <button
          type="button"
          onClick={() => {
            history.reload();
            snapshot.reload();
          }}
        >
          Reload
        </button>
      </div>
      <section aria-labelledby="current-lock" className="sub">
        <h2 id="current-lock">Current lock</h2>
        {snapshot.loading && snapshot.data === undefined && <Loading />}
        <ErrorText error={snapshot.error} />
        {snapshot.data === null && <p className="hint">Nothing generated yet: there is no lock file.</p>}
        {snapshot.data && (
          <p>
            Version {snapshot.data.version}, written {snapshot.data.timestamp}, with{' '}
            {plural(Object.keys(snapshot.data.snapshot ?? {}).length, 'schema')}.
          </p>
        )}
      </section>
      <section aria-labelledby="versions-title" className="sub">
        <h2 id="versions-title">Versions</h2>
        {history.loading && !history.data && <Loading />}
        <ErrorText error={history.error} />
        {history.data && history.data.length === 0 && <p className="hint">No versions recorded.</p>}
        <ol className="versions" aria-label="Lock versions" reversed>
          {versions.map((v) => (
            <Version key={v.version} v={v} />
          ))}
        </ol>
      </section>
    </div>
  );
}

function Version({ v }: { v: VersionChanges }) {
  const [open, setOpen] = useState(false);
  const changes = v.changes ?? [];
  return (
    <li className="version" data-testid="lock-version">
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)}>
        v{v.version} — {v.timestamp} — {plural(changes.length, 'change')}
      </button>
      {open && (
        <ul>
          {changes.map((c, i) => (
            <li key={i}>
              {describe(c)}{' '}
              {c.schema && <AppLink to={{ view: 'schemas', schema: c.schema }}>open</AppLink>}
            </li>
          ))}
        </ul>
      )}
    </li>
  );
}
