// One schema's editor: the form and the YAML text side by side, its
// relations and its recorded changes. Loaded when a schema is first opened,
// with the text editor and the YAML parser it needs.
import { useEffect, useMemo, useState } from 'react';
import { yaml } from '@codemirror/lang-yaml';
import { api, type SchemaDetail } from '../api';
import { CodeEditor } from '../components/CodeEditor';
import { ConfirmDialog, ErrorText, Loading, useAction, useLoad } from '../components/common';
import { AppLink } from '../components/AppLink';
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

export function SchemaEditor({ name, onChanged }: { name: string; onChanged: () => void }) {
  const detail = useLoad(() => api.getSchema(name), [name]);
  const [text, setText] = useState<string | null>(null);
  const [problems, setProblems] = useState<string[]>([]);
  const [status, setStatus] = useState<string | null>(null);
  const { busy: saving, error, setError, run } = useAction();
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
    await run(
      () => api.updateSchema(name, text),
      () => {
        setStatus('Saved.');
        detail.reload();
        onChanged();
      },
    );
  };

  const remove = async () => {
    setConfirmDelete(false);
    await run(
      () => api.deleteSchema(name),
      () => {
        onChanged();
        navigate({ view: 'schemas' });
      },
    );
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
                {other !== name && <AppLink to={{ view: 'schemas', schema: other }}>open {other}</AppLink>}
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
