// Lays the ER diagram out off the page's main thread.
import './workerScope';
import ElkModule from 'elkjs/lib/elk.bundled.js';
import type { LayoutGraph, LayoutResult } from './erLayout';

// The package is CommonJS: depending on the interop its class arrives as
// the default export or as that export's own `default`.
const ELK = ((ElkModule as unknown as { default?: typeof ElkModule }).default ?? ElkModule) as typeof ElkModule;
const elk = new ELK();

self.onmessage = async (event: MessageEvent<{ id: number; graph: LayoutGraph }>) => {
  const started = performance.now();
  try {
    const laid = await elk.layout(event.data.graph);
    const positions: LayoutResult['positions'] = {};
    for (const child of laid.children ?? []) positions[child.id] = { x: child.x ?? 0, y: child.y ?? 0 };
    const result: LayoutResult = { positions, millis: performance.now() - started };
    self.postMessage({ id: event.data.id, result });
  } catch (e) {
    self.postMessage({ id: event.data.id, error: e instanceof Error ? e.message : String(e) });
  }
};
