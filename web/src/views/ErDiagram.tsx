import { memo, useEffect, useMemo, useState } from 'react';
import {
  Background,
  Controls,
  Handle,
  MarkerType,
  MiniMap,
  Position,
  ReactFlow,
  type Edge,
  type Node,
  type NodeProps,
} from '@xyflow/react';
import { api, type ERData, type ERNode } from '../api';
import { ErrorText, Loading, message, useLoad } from '../components/common';
import { MAX_ROWS, NODE_WIDTH, drawnEdges, nodeHeight, toLayoutGraph, type LayoutGraph, type LayoutResult } from '../erLayout';
import { navigate } from '../router';

type TableNodeData = { node: ERNode };

const TableNode = memo(function TableNode({ data }: NodeProps<Node<TableNodeData>>) {
  const n = data.node;
  const props = n.properties ?? [];
  const shown = props.slice(0, MAX_ROWS);
  return (
    <div className={`er-node kind-${n.kind}`} style={{ width: NODE_WIDTH, height: nodeHeight(n) }} data-testid="er-node" data-name={n.name}>
      <Handle type="target" position={Position.Left} />
      <div className="er-title" title={n.tableName || n.kind}>
        {n.name}
        {n.tableName && <span className="muted"> {n.tableName}</span>}
      </div>
      <ul>
        {shown.map((p) => (
          <li key={p.name}>
            <span>
              {p.primary ? '🔑 ' : ''}
              {p.name}
            </span>
            <span className="muted">
              {p.type}
              {p.nullable ? '?' : ''}
            </span>
          </li>
        ))}
        {props.length > MAX_ROWS && <li className="muted">… {props.length - MAX_ROWS} more</li>}
      </ul>
      <Handle type="source" position={Position.Right} />
    </div>
  );
});

const nodeTypes = { table: TableNode };

let worker: Worker | null = null;
let nextId = 0;

/** The one worker that serves every layout, started on first use. */
function layoutWorker(): Worker {
  worker ??= new Worker(new URL('../layout.worker.ts', import.meta.url), { type: 'module' });
  return worker;
}

/** Lays the graph out in the worker. */
function layOut(graph: LayoutGraph): Promise<LayoutResult> {
  const w = layoutWorker();
  const id = ++nextId;
  return new Promise((resolve, reject) => {
    const done = () => {
      w.removeEventListener('message', listen);
      w.removeEventListener('error', fail);
    };
    const listen = (event: MessageEvent<{ id: number; result?: LayoutResult; error?: string }>) => {
      if (event.data.id !== id) return;
      done();
      if (event.data.result) resolve(event.data.result);
      else reject(new Error(event.data.error ?? 'layout failed'));
    };
    // A worker that cannot start answers nothing; its error ends the wait,
    // and the next layout starts a new one.
    const fail = (event: ErrorEvent) => {
      done();
      if (worker === w) worker = null;
      reject(new Error(event.message || 'the layout worker failed to start'));
    };
    w.addEventListener('message', listen);
    w.addEventListener('error', fail);
    w.postMessage({ id, graph });
  });
}

export function ErDiagramView() {
  // The worker loads its engine while the diagram's data is on its way.
  useEffect(() => void layoutWorker(), []);
  const er = useLoad(() => api.er(), []);
  return (
    <div className="er-view">
      <div className="toolbar">
        <h1>ER diagram</h1>
        <button type="button" onClick={er.reload}>
          Reload
        </button>
        {er.data && (
          <span className="muted" data-testid="er-counts">
            {(er.data.nodes ?? []).length} tables, {drawnEdges(er.data).length} relations
          </span>
        )}
      </div>
      {er.loading && !er.data && <Loading />}
      <ErrorText error={er.error} />
      {er.data && <Diagram data={er.data} />}
    </div>
  );
}

function Diagram({ data }: { data: ERData }) {
  const [layout, setLayout] = useState<LayoutResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const started = useMemo(() => performance.now(), [data]);
  const [total, setTotal] = useState<number | null>(null);

  useEffect(() => {
    let live = true;
    setLayout(null);
    layOut(toLayoutGraph(data)).then(
      (r) => {
        if (!live) return;
        setLayout(r);
        setTotal(performance.now() - started);
      },
      (e) => live && setError(message(e)),
    );
    return () => {
      live = false;
    };
  }, [data, started]);

  const nodes: Node<TableNodeData>[] = useMemo(
    () =>
      layout
        ? (data.nodes ?? []).map((n) => ({
            id: n.id,
            type: 'table',
            position: layout.positions[n.id] ?? { x: 0, y: 0 },
            data: { node: n },
            ariaLabel: `Table ${n.name}`,
            connectable: false,
          }))
        : [],
    [data, layout],
  );
  const edges: Edge[] = useMemo(
    () =>
      drawnEdges(data).map((e) => ({
        id: e.id,
        source: e.source,
        target: e.target,
        label: e.label,
        markerEnd: { type: MarkerType.ArrowClosed },
        className: 'er-edge',
        ariaLabel: `${e.source} to ${e.target}: ${e.label}`,
      })),
    [data],
  );

  if (error) return <ErrorText error={`Layout failed: ${error}`} />;
  if (!layout) return <Loading label={`Laying out ${(data.nodes ?? []).length} tables…`} />;
  if (nodes.length === 0) return <p className="hint">No schemas to draw.</p>;
  return (
    <div
      className="er-canvas"
      data-testid="er-canvas"
      data-layout-ms={layout.millis.toFixed(0)}
      data-total-ms={total === null ? '' : total.toFixed(0)}
      data-edges={edges.length}
    >
      <ReactFlow
        nodes={nodes}
        edges={edges}
        nodeTypes={nodeTypes}
        fitView
        minZoom={0.05}
        nodesConnectable={false}
        onNodeClick={(_, node) => navigate({ view: 'schemas', schema: node.id })}
        proOptions={{ hideAttribution: true }}
      >
        <Background />
        <Controls />
        <MiniMap pannable zoomable ariaLabel="Overview of the diagram" />
      </ReactFlow>
    </div>
  );
}
