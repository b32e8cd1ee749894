import type { TableStructure } from '../../api';

export function StructureView({ structure }: { structure: TableStructure }) {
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
