import { useState } from 'react';
import type { Filter } from '../../api';
import { FILTER_OPERATORS, operatorTakesValue } from '../../tableLogic';

/** The filters of a table page, applied together. */
export function FilterBar(props: { columns: string[]; onApply: (filters: Filter[]) => void }) {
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
