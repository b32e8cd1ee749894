import { Suspense, lazy, useEffect, useState } from 'react';
import { api, type SchemaSummary } from '../api';
import { Dialog, ErrorText, Loading, useAction, useLoad } from '../components/common';
import { AppLink } from '../components/AppLink';
import { navigate } from '../router';

const SchemaEditor = lazy(() => import('./SchemaEditor').then((m) => ({ default: m.SchemaEditor })));

export function SchemasView({ selected }: { selected?: string; locale?: string }) {
  const list = useLoad(() => api.listSchemas(), []);
  const [creating, setCreating] = useState(false);

  return (
    <div className="schemas">
      <section className="schema-list" aria-labelledby="schemas-title">
        <div className="toolbar">
          <h1 id="schemas-title">Schemas</h1>
          <button type="button" onClick={() => setCreating(true)}>
            New schema
          </button>
        </div>
        {list.loading && !list.data && <Loading />}
        <ErrorText error={list.error} />
        {list.data && <SchemaTable schemas={list.data} selected={selected} />}
      </section>
      <section className="schema-detail" aria-label="Schema editor">
        {selected ? (
          <Suspense fallback={<Loading label={`Loading ${selected}…`} />}>
            <SchemaEditor key={selected} name={selected} onChanged={list.reload} />
          </Suspense>
        ) : (
          <p className="hint">Choose a schema to edit it, or create a new one.</p>
        )}
      </section>
      <NewSchemaDialog
        open={creating}
        onClose={() => setCreating(false)}
        onCreated={(name) => {
          setCreating(false);
          list.reload();
          navigate({ view: 'schemas', schema: name });
        }}
      />
    </div>
  );
}

function SchemaTable({ schemas, selected }: { schemas: SchemaSummary[]; selected?: string }) {
  if (schemas.length === 0) return <p className="hint">No schemas yet.</p>;
  return (
    <table className="list-table" aria-label="Schema list">
      <thead>
        <tr>
          <th scope="col">Name</th>
          <th scope="col">Kind</th>
          <th scope="col">Table</th>
          <th scope="col" title="Properties">Props</th>
        </tr>
      </thead>
      <tbody>
        {schemas.map((s) => (
          <tr key={s.name} aria-selected={s.name === selected} className={s.name === selected ? 'selected' : undefined}>
            <td className="name">
              <AppLink to={{ view: 'schemas', schema: s.name }}>{s.name}</AppLink>
              {s.group && <span className="badge" title="Group">{s.group}</span>}
              {s.package && <span className="badge" title="Package">{s.package}</span>}
            </td>
            <td>{s.kind}</td>
            <td className="name">{s.table}</td>
            <td className="num">{s.kind === 'enum' ? s.valueCount : s.propertyCount}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function NewSchemaDialog(props: { open: boolean; onClose: () => void; onCreated: (name: string) => void }) {
  const [name, setName] = useState('');
  const [group, setGroup] = useState('');
  const { busy, error, setError, run } = useAction();
  useEffect(() => {
    if (props.open) {
      setName('');
      setGroup('');
      setError(null);
    }
  }, [props.open, setError]);
  const submit = async (e: React.FormEvent) => {
    e.preventDefault();
    if (!name.trim()) {
      setError('A name is required.');
      return;
    }
    let created = '';
    await run(
      async () => {
        created = (await api.createSchema({ name: name.trim(), group: group.trim() || undefined })).name;
      },
      () => props.onCreated(created),
    );
  };
  return (
    <Dialog open={props.open} title="New schema" onClose={props.onClose}>
      <form onSubmit={submit} className="form">
        <label>
          Name
          <input value={name} onChange={(e) => setName(e.target.value)} required autoFocus />
        </label>
        <label>
          Group (optional)
          <input value={group} onChange={(e) => setGroup(e.target.value)} />
        </label>
        <ErrorText error={error} />
        <div className="actions">
          <button type="button" onClick={props.onClose}>
            Cancel
          </button>
          <button type="submit" disabled={busy}>
            Create
          </button>
        </div>
      </form>
    </Dialog>
  );
}
