import { useEffect, useState } from 'react';
import { api, type ConnectionInfo } from '../../api';
import { ErrorText, Loading, useAction, useLoad } from '../../components/common';

/** A connection's settings, and the button that opens or closes it. */
export function ConnectionPanel({ connection, onChanged }: { connection: ConnectionInfo; onChanged: () => void }) {
  const stored = useLoad(() => api.credentials(connection.name), [connection.name]);
  const [form, setForm] = useState({ host: '', port: '', user: '', dbname: '' });
  const [pass, setPass] = useState('');
  const { busy, error, run } = useAction();
  useEffect(() => {
    if (stored.data) setForm(stored.data);
  }, [stored.data]);
  const sqlite = connection.driver.toLowerCase() === 'sqlite';
  const changed =
    !!stored.data &&
    (form.host !== stored.data.host || form.port !== stored.data.port || form.user !== stored.data.user || form.dbname !== stored.data.dbname);

  const connect = (e: React.FormEvent) => {
    e.preventDefault();
    void run(
      async () => {
        // Unchanged settings are not sent again: the stored password, which
        // the page never sees, stays as it is.
        if (changed || pass) await api.saveCredentials(connection.name, { ...form, pass: pass || undefined });
        await api.connect(connection.name);
      },
      () => {
        setPass('');
        onChanged();
      },
    );
  };
  const disconnect = () => void run(() => api.disconnect(connection.name), onChanged);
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
