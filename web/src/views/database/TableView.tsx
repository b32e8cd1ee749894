import { useState } from 'react';
import { api } from '../../api';
import { ErrorText, Loading, useLoad } from '../../components/common';
import { DataGrid } from './DataGrid';
import { StructureView } from './StructureView';

/** One table: its rows or its structure, loaded once for both. */
export function TableView(props: { connection: string; table: string; onLost: () => void }) {
  const [tab, setTab] = useState<'data' | 'structure'>('data');
  const structure = useLoad(() => api.structure(props.connection, props.table), [props.connection, props.table]);
  return (
    <div className="table-view">
      <div className="toolbar">
        <h2>{props.table}</h2>
        <div role="tablist" aria-label="Table views">
          <button type="button" role="tab" aria-selected={tab === 'data'} onClick={() => setTab('data')}>
            Data
          </button>
          <button type="button" role="tab" aria-selected={tab === 'structure'} onClick={() => setTab('structure')}>
            Structure
          </button>
        </div>
      </div>
      {structure.loading && !structure.data && <Loading />}
      <ErrorText error={structure.error} />
      {structure.data && tab === 'data' && <DataGrid {...props} structure={structure.data} />}
      {structure.data && tab === 'structure' && <StructureView structure={structure.data} />}
    </div>
  );
}
