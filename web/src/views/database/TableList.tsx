import { api } from '../../api';
import { ErrorText, Loading, useLoad } from '../../components/common';

/** The tables of an open connection; a click opens one. */
export function TableList(props: { connection: string; selected: string | null; onSelect: (t: string) => void }) {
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
