// The ER diagram's geometry: the graph handed to the layout engine (in a
// worker) and the positions read back from it.
import type { ERData, ERNode } from './api';

export const NODE_WIDTH = 220;
const HEADER_HEIGHT = 30;
const ROW_HEIGHT = 18;
/** Columns a box lists before it says how many more there are. */
export const MAX_ROWS = 12;

export function shownRows(node: ERNode): number {
  const count = node.properties?.length ?? 0;
  return count > MAX_ROWS ? MAX_ROWS + 1 : count;
}

export function nodeHeight(node: ERNode): number {
  return HEADER_HEIGHT + Math.max(1, shownRows(node)) * ROW_HEIGHT + 8;
}

export interface LayoutGraph {
  id: string;
  layoutOptions: Record<string, string>;
  children: { id: string; width: number; height: number }[];
  edges: { id: string; sources: string[]; targets: string[] }[];
}

export interface LayoutResult {
  positions: Record<string, { x: number; y: number }>;
  /** From the graph sent to the worker to its layout back. */
  millis: number;
}

/** How the engine lays a diagram out. */
export const LAYOUT_OPTIONS: Record<string, string> = {
  'elk.algorithm': 'layered',
  'elk.direction': 'RIGHT',
  'elk.spacing.nodeNode': '30',
  'elk.layered.spacing.nodeNodeBetweenLayers': '60',
  'elk.edgeRouting': 'POLYLINE',
  'elk.separateConnectedComponents': 'true',
  'elk.aspectRatio': '1.6',
  // One pass of crossing reduction and the simple placement: a diagram
  // of a few hundred tables in about a third less time, and it reads the
  // same at the zoom such a diagram is seen at.
  'elk.layered.thoroughness': '1',
  'elk.layered.nodePlacement.strategy': 'SIMPLE',
};

/**
 * The layout engine's input: one box per node and the edges between boxes
 * that exist. An edge to a schema without a box (a partial) is drawn by
 * nobody, so it is left out here rather than failing the whole layout.
 */
export function toLayoutGraph(data: ERData): LayoutGraph {
  const nodes = data.nodes ?? [];
  const ids = new Set(nodes.map((n) => n.id));
  return {
    id: 'root',
    layoutOptions: LAYOUT_OPTIONS,
    children: nodes.map((n) => ({ id: n.id, width: NODE_WIDTH, height: nodeHeight(n) })),
    edges: (data.edges ?? [])
      .filter((e) => ids.has(e.source) && ids.has(e.target) && e.source !== e.target)
      .map((e) => ({ id: e.id, sources: [e.source], targets: [e.target] })),
  };
}

export function drawnEdges(data: ERData) {
  const ids = new Set((data.nodes ?? []).map((n) => n.id));
  return (data.edges ?? []).filter((e) => ids.has(e.source) && ids.has(e.target));
}
