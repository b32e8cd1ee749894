import { createContext, memo, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  Background,
  BezierEdge,
  Controls,
  MarkerType,
  MiniMap,
  Position,
  ReactFlow,
  ReactFlowProvider,
  getNodesBounds,
  getViewportForBounds,
  useStore,
  type Edge,
  type EdgeProps,
  type Node,
  type NodeHandle,
  type NodeProps,
  type ReactFlowState,
} from '@xyflow/react';
import type { ERData, ERNode } from '../api';
import { ErrorText, Loading, message, useLoad } from '../components/common';
import { layOutEr, loadEr } from '../erData';
import { MAX_ROWS, NODE_WIDTH, drawnEdges, nodeHeight, type LayoutResult } from '../erLayout';
import { mark } from '../layoutWorker';
import { navigate } from '../router';

type TableNodeData = { node: ERNode };

const MIN_ZOOM = 0.05;
const MAX_ZOOM = 2;
const FIT_PADDING = 0.1;
const FIT_VIEW_OPTIONS = { padding: FIT_PADDING };
// Below this zoom a box's column rows and a relation's label are too small
// to read, so they are left out: a diagram of a few hundred tables, seen
// whole, is drawn in a fraction of the time. They appear as soon as one
// zooms in.
const TEXT_FROM_ZOOM = 0.5;
const textLegible = (s: ReactFlowState) => s.transform[2] >= TEXT_FROM_ZOOM;
// Whether text is legible, read once for the whole diagram: the boxes and
// relations take it from here rather than each watching the zoom itself (a
// few hundred subscriptions to the diagram's state, each asked again on
// every change of that state while the diagram is drawn).
const TextLegible = createContext(false);
function WithTextLegible({ children }: { children: ReactNode }) {
  return <TextLegible.Provider value={useStore(textLegible)}>{children}</TextLegible.Provider>;
}

// A box's two handles, where its relations end. Nothing is connected by
// hand here, so they are the library's handle elements without its Handle
// component, which would tie each of them to the diagram's state (a few
// hundred subscriptions for a large diagram, all rendered with the boxes).
// The library still finds them by these classes when it measures a box.
function RelationEnd({ type }: { type: 'source' | 'target' }) {
  const side = type === 'source' ? Position.Right : Position.Left;
  return <div className={`react-flow__handle react-flow__handle-${side} nodrag nopan ${type}`} data-handlepos={side} />;
}

const TableNode = memo(function TableNode({ data }: NodeProps<Node<TableNodeData>>) {
  const n = data.node;
  const props = n.properties ?? [];
  const shown = useContext(TextLegible) ? props.slice(0, MAX_ROWS) : [];
  return (
    <div className={`er-node kind-${n.kind}`} style={{ width: NODE_WIDTH, height: nodeHeight(n) }} data-testid="er-node" data-name={n.name}>
      <RelationEnd type="target" />
      <div className="er-title" title={n.tableName || n.kind}>
        {n.name}
        {n.tableName && <span className="muted"> {n.tableName}</span>}
      </div>
      {shown.length > 0 && (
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
      )}
      <RelationEnd type="source" />
    </div>
  );
});

const RelationEdge = memo(function RelationEdge(props: EdgeProps) {
  return <BezierEdge {...props} label={useContext(TextLegible) ? props.label : undefined} />;
});

// Where TableNode's handles are, as the library's styles place them: a
// square of this side centred on the middle of the box's left and right
// sides.
const HANDLE_SIZE = 6;
function handles(height: number): NodeHandle[] {
  const y = height / 2 - HANDLE_SIZE / 2;
  return [
    { type: 'target', position: Position.Left, x: -HANDLE_SIZE / 2, y, width: HANDLE_SIZE, height: HANDLE_SIZE },
    { type: 'source', position: Position.Right, x: NODE_WIDTH - HANDLE_SIZE / 2, y, width: HANDLE_SIZE, height: HANDLE_SIZE },
  ];
}

const nodeTypes = { table: TableNode };
const NO_EDGES: Edge[] = [];
const edgeTypes = { relation: RelationEdge };

export function ErDiagramView() {
  const er = useLoad(loadEr, []);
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
  // The clock starts again for each diagram's data.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const started = useMemo(() => performance.now(), [data]);
  const [total, setTotal] = useState<number | null>(null);
  const canvas = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  // The boxes are drawn first, and the relations and the overview (which
  // draws every box again) a frame later: the boxes of a large diagram show
  // that much earlier, and the rest follows.
  const [withRelations, setWithRelations] = useState(false);

  useEffect(() => {
    let live = true;
    setLayout(null);
    setWithRelations(false);
    layOutEr(data).then(
      (r) => {
        if (!live) return;
        mark('er:laid-out');
        setLayout(r);
        // The layout may have started before this view had the data (erData).
        setTotal(Math.max(performance.now() - started, r.millis));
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
        ? (data.nodes ?? []).map((n) => {
            const height = nodeHeight(n);
            return {
              id: n.id,
              type: 'table',
              position: layout.positions[n.id] ?? { x: 0, y: 0 },
              // Known in advance, and so are its two handles: the box and its
              // relations are drawn at once, without a pass that measures
              // every box first.
              width: NODE_WIDTH,
              height,
              measured: { width: NODE_WIDTH, height },
              handles: handles(height),
              data: { node: n },
              ariaLabel: `Table ${n.name}`,
              connectable: false,
            };
          })
        : [],
    [data, layout],
  );
  const edges: Edge[] = useMemo(
    () =>
      drawnEdges(data).map((e) => ({
        id: e.id,
        type: 'relation',
        source: e.source,
        target: e.target,
        label: e.label,
        // Nothing happens on a click on a relation: no wide invisible path
        // to catch one.
        interactionWidth: 0,
        markerEnd: { type: MarkerType.ArrowClosed },
        className: 'er-edge',
        ariaLabel: `${e.source} to ${e.target}: ${e.label}`,
      })),
    [data],
  );

  // The diagram is drawn fitted from its first frame (rather than at full
  // size and then fitted), so the boxes of a large one come without their
  // rows straight away: the canvas is measured before the diagram is drawn.
  // The library starts fitted when it has fitView and the size; the
  // pan and zoom start from the same viewport.
  // After every render until measured: the canvas may come later.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(() => {
    if (canvas.current && !size) setSize({ width: canvas.current.clientWidth, height: canvas.current.clientHeight });
  });
  const viewport = useMemo(
    () => (size && nodes.length > 0 ? getViewportForBounds(getNodesBounds(nodes), size.width, size.height, MIN_ZOOM, MAX_ZOOM, FIT_PADDING) : null),
    [nodes, size],
  );

  const drawn = Boolean(viewport);
  useEffect(() => {
    if (!drawn) return;
    let live = true;
    requestAnimationFrame(() =>
      setTimeout(() => {
        mark('er:drawn');
        if (live) setWithRelations(true);
      }),
    );
    return () => {
      live = false;
    };
  }, [drawn, layout]);
  useEffect(() => {
    if (withRelations) requestAnimationFrame(() => setTimeout(() => mark('er:relations-drawn')));
  }, [withRelations]);

  if (error) return <ErrorText error={`Layout failed: ${error}`} />;
  if (!layout) return <Loading label={`Laying out ${(data.nodes ?? []).length} tables…`} />;
  if (nodes.length === 0) return <p className="hint">No schemas to draw.</p>;
  return (
    <div
      ref={canvas}
      className="er-canvas"
      data-testid="er-canvas"
      data-layout-ms={layout.millis.toFixed(0)}
      data-total-ms={total === null ? '' : total.toFixed(0)}
      data-edges={edges.length}
    >
      {size && viewport && (
        // The library's store is made here, with what the diagram starts
        // with, so that the legibility above can be read outside the
        // diagram's own elements.
        <ReactFlowProvider
          initialNodes={nodes}
          initialEdges={NO_EDGES}
          initialWidth={size.width}
          initialHeight={size.height}
          fitView
          initialFitViewOptions={FIT_VIEW_OPTIONS}
          initialMinZoom={MIN_ZOOM}
          initialMaxZoom={MAX_ZOOM}
        >
          <WithTextLegible>
            <ReactFlow
              nodes={nodes}
              edges={withRelations ? edges : NO_EDGES}
              nodeTypes={nodeTypes}
              edgeTypes={edgeTypes}
              width={size.width}
              height={size.height}
              fitView
              fitViewOptions={FIT_VIEW_OPTIONS}
              defaultViewport={viewport}
              minZoom={MIN_ZOOM}
              maxZoom={MAX_ZOOM}
              nodesConnectable={false}
              // A box opens its schema on a click and its place comes from the
              // layout: boxes are not dragged (each would set up a drag handler
              // as it is drawn), and a drag on one pans the diagram.
              nodesDraggable={false}
              onNodeClick={(_, node) => navigate({ view: 'schemas', schema: node.id })}
              proOptions={{ hideAttribution: true }}
            >
              <Background />
              <Controls />
              {withRelations && <MiniMap pannable zoomable ariaLabel="Overview of the diagram" />}
            </ReactFlow>
          </WithTextLegible>
        </ReactFlowProvider>
      )}
    </div>
  );
}
