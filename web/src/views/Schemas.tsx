import { useEffect, useMemo, useState } from 'react';
import { yaml } from '@codemirror/lang-yaml';
import { api, type SchemaDetail, type SchemaSummary } from '../api';
import { CodeEditor } from '../components/CodeEditor';
import { ConfirmDialog, Dialog, ErrorText, Loading, message, useLoad } from '../components/common';
import { navigate } from '../router';
import {
  PROPERTY_TYPES,
  addProperty,
  readForm,
  removeProperty,
  setPropertyField,
  setTopField,
  validateSchemaText,
} from '../schemaText';

const yamlLanguage = yaml();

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
          <SchemaEditor key={selected} name={selected} onChanged={list.reload} />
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
            <td>
              <a
                href={`/schemas/${encodeURIComponent(s.name)}`}
                onClick={(e) => {
                  e.preventDefault();
                  navigate({ view: 'schemas', schema: s.name });
                }}
              >
                {s.name}
              </a>
              {s.group && <span className="badge" title="Group">{s.group}</span>}
              {s.package && <span className="badge" title="Package">{s.package}</span>}
            </td>
            <td>{s.kind}</td>
            <td>{s.table}</td>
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
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    if (props.open) {
      setName('');
      setGroup('');
      setError(null);
    }
  }, [props.open]);
  const submit = async (e: React.FormEvent) => {
    e.preventDefault();
    if (!name.trim()) {
      setError('A name is required.');
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const created = await api.createSchema({ name: name.trim(), group: group.trim() || undefined });
      props.onCreated(created.name);
    } catch (err) {
      setError(message(err));
    } finally {
      setBusy(false);
    }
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

function SchemaEditor({ name, onChanged }: { name: string; onChanged: () => void }) {
  const detail = useLoad(() => api.getSchema(name), [name]);
  const [text, setText] = useState<string | null>(null);
  const [problems, setProblems] = useState<string[]>([]);
  const [status, setStatus] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState(false);

  useEffect(() => {
    if (detail.data) setText(detail.data.rawYaml);
  }, [detail.data]);

  const live = useMemo(() => (text === null ? [] : validateSchemaText(text)), [text]);
  const form = useMemo(() => (text === null ? null : readForm(text)), [text]);
  const dirty = detail.data !== undefined && text !== null && text !== detail.data.rawYaml;

  if (detail.loading && !detail.data) return <Loading label={`Loading ${name}…`} />;
  if (detail.error) return <ErrorText error={detail.error} />;
  if (!detail.data || text === null) return null;
  const d: SchemaDetail = detail.data;

  const change = (next: string) => {
    setText(next);
    setStatus(null);
    setProblems([]);
  };

  const save = async () => {
    const found = validateSchemaText(text);
    setProblems(found);
    setStatus(null);
    setError(null);
    if (found.length > 0) return;
    setSaving(true);
    try {
      await api.updateSchema(name, text);
      setStatus('Saved.');
      detail.reload();
      onChanged();
    } catch (e) {
      setError(message(e));
    } finally {
      setSaving(false);
    }
  };

  const remove = async () => {
    setConfirmDelete(false);
    setError(null);
    try {
      await api.deleteSchema(name);
      onChanged();
      navigate({ view: 'schemas' });
    } catch (e) {
      setError(message(e));
    }
  };

  return (
    <div className="editor">
      <div className="toolbar">
        <h2>
          {d.name} <span className="muted">{d.kind}</span>
        </h2>
        <span className="muted path">{d.filePath}</span>
        <button type="button" onClick={save} disabled={saving || !dirty}>
          Save
        </button>
        <button type="button" onClick={() => setText(d.rawYaml)} disabled={!dirty}>
          Revert
        </button>
        <button type="button" className="danger" onClick={() => setConfirmDelete(true)}>
          Delete
        </button>
      </div>
      {status && (
        <p className="ok" role="status">
          {status}
        </p>
      )}
      <ErrorText error={error} />
      {problems.length > 0 && (
        <div className="problems" role="alert" aria-label="Validation errors">
          <p>Not saved: fix these first.</p>
          <ul>
            {problems.map((p) => (
              <li key={p}>{p}</li>
            ))}
          </ul>
        </div>
      )}
      <div className="editor-panes">
        <div className="pane">
          {form ? (
            <SchemaFormView text={text} form={form} onChange={change} />
          ) : (
            <p className="hint">The form needs valid YAML; edit the text instead.</p>
          )}
          {live.length > 0 && problems.length === 0 && (
            <div className="warnings" aria-label="Problems in the text">
              <ul>
                {live.map((p) => (
                  <li key={p}>{p}</li>
                ))}
              </ul>
            </div>
          )}
          <SchemaRelations name={name} />
          <SchemaHistory name={name} />
        </div>
        <div className="pane">
          <h3 id="yaml-title">YAML</h3>
          <CodeEditor value={text} onChange={change} language={yamlLanguage} label="Schema YAML" height="460px" onSubmit={save} />
        </div>
      </div>
      <ConfirmDialog
        open={confirmDelete}
        title={`Delete ${name}?`}
        text={`The file ${d.filePath} is removed. Generated files and the lock stay as they are.`}
        confirmLabel="Delete schema"
        onConfirm={remove}
        onCancel={() => setConfirmDelete(false)}
      />
    </div>
  );
}

function SchemaFormView(props: { text: string; form: ReturnType<typeof readForm> & object; onChange: (text: string) => void }) {
  const { text, form, onChange } = props;
  const [newName, setNewName] = useState('');
  const [newType, setNewType] = useState('String');
  return (
    <form className="schema-form" onSubmit={(e) => e.preventDefault()} aria-label="Schema form">
      <div className="row">
        <label>
          Display name
          <input value={form.displayName} onChange={(e) => onChange(setTopField(text, 'displayName', e.target.value))} />
        </label>
        <label>
          Group
          <input value={form.group} onChange={(e) => onChange(setTopField(text, 'group', e.target.value))} />
        </label>
      </div>
      <datalist id="property-types">
        {PROPERTY_TYPES.map((t) => (
          <option key={t} value={t} />
        ))}
      </datalist>
      <table className="props-table" aria-label="Properties">
        <thead>
          <tr>
            <th scope="col">Property</th>
            <th scope="col">Type</th>
            <th scope="col">Length</th>
            <th scope="col">Nullable</th>
            <th scope="col">Unique</th>
            <th scope="col">
              <span className="sr-only">Actions</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {form.properties.map((p) => (
            <tr key={p.name}>
              <th scope="row">{p.name}</th>
              <td>
                <input
                  aria-label={`Type of ${p.name}`}
                  list="property-types"
                  value={p.type}
                  onChange={(e) => onChange(setPropertyField(text, p.name, 'type', e.target.value))}
                />
              </td>
              <td>
                <input
                  className="short"
                  aria-label={`Length of ${p.name}`}
                  value={p.length}
                  onChange={(e) => onChange(setPropertyField(text, p.name, 'length', e.target.value))}
                />
              </td>
              {(['nullable', 'unique'] as const).map((flag) => (
                <td key={flag}>
                  <input
                    type="checkbox"
                    aria-label={`${p.name} ${flag}`}
                    checked={p[flag]}
                    onChange={(e) => onChange(setPropertyField(text, p.name, flag, e.target.checked))}
                  />
                </td>
              ))}
              <td>
                <button type="button" className="link" aria-label={`Remove property ${p.name}`} onClick={() => onChange(removeProperty(text, p.name))}>
                  Remove
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <div className="row">
        <label>
          New property
          <input value={newName} onChange={(e) => setNewName(e.target.value)} />
        </label>
        <label>
          Its type
          <input list="property-types" value={newType} onChange={(e) => setNewType(e.target.value)} />
        </label>
        <button
          type="button"
          disabled={!newName.trim()}
          onClick={() => {
            onChange(addProperty(text, newName.trim(), newType.trim()));
            setNewName('');
          }}
        >
          Add property
        </button>
      </div>
    </form>
  );
}

function SchemaRelations({ name }: { name: string }) {
  const er = useLoad(() => api.schemaEr(name), [name]);
  const edges = er.data?.edges ?? [];
  return (
    <section aria-labelledby="relations-title" className="sub">
      <h3 id="relations-title">Relations</h3>
      {er.loading && !er.data && <Loading />}
      <ErrorText error={er.error} />
      {er.data && edges.length === 0 && <p className="hint">No relations.</p>}
      {edges.length > 0 && (
        <ul className="relations">
          {edges.map((e) => {
            const other = e.source === name ? e.target : e.source;
            return (
              <li key={e.id}>
                {e.source} → {e.target}: {e.label}{' '}
                {other !== name && (
                  <a
                    href={`/schemas/${encodeURIComponent(other)}`}
                    onClick={(ev) => {
                      ev.preventDefault();
                      navigate({ view: 'schemas', schema: other });
                    }}
                  >
                    open {other}
                  </a>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

function SchemaHistory({ name }: { name: string }) {
  const hist = useLoad(() => api.schemaHistory(name), [name]);
  return (
    <section aria-labelledby="schema-history-title" className="sub">
      <h3 id="schema-history-title">Changes recorded in the lock</h3>
      {hist.loading && !hist.data && <Loading />}
      <ErrorText error={hist.error} />
      {hist.data && hist.data.length === 0 && <p className="hint">None yet.</p>}
      {hist.data && hist.data.length > 0 && (
        <ul className="relations">
          {hist.data.map((v) => (
            <li key={v.version}>
              v{v.version} ({v.timestamp}): {v.changes.map((c) => c.action + (c.property ? ` ${c.property}` : '')).join(', ')}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
