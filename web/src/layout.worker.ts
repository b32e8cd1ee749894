// Lays the ER diagram out off the page's main thread.
import './workerScope';
import ElkModule from 'elkjs/lib/elk.bundled.js';
import { LAYOUT_OPTIONS, type LayoutGraph, type LayoutResult } from './erLayout';

// The package is CommonJS: depending on the interop its class arrives as
// the default export or as that export's own `default`.
const ELK = ((ElkModule as unknown as { default?: typeof ElkModule }).default ?? ElkModule) as typeof ElkModule;
const elk = new ELK();

// The engine's first layout is several times slower than the ones after it
// (its code is compiled as it first runs). A tiny diagram laid out as soon
// as the worker starts pays that while the page still waits for the data.
const box = (id: string) => ({ id, width: 220, height: 80 });
const warmedUp = elk
  .layout({
    id: 'warm-up',
    layoutOptions: LAYOUT_OPTIONS,
    children: ['a', 'b', 'c', 'd', 'e'].map(box),
    edges: [
      { id: 'ab', sources: ['a'], targets: ['b'] },
      { id: 'ac', sources: ['a'], targets: ['c'] },
      { id: 'cb', sources: ['c'], targets: ['b'] },
      { id: 'de', sources: ['d'], targets: ['e'] },
    ],
  })
  .catch(() => undefined);

self.onmessage = async (event: MessageEvent<{ id: number; graph: LayoutGraph }>) => {
  const started = performance.now();
  try {
    await warmedUp;
    const laid = await elk.layout(event.data.graph);
    const positions: LayoutResult['positions'] = {};
    for (const child of laid.children ?? []) positions[child.id] = { x: child.x ?? 0, y: child.y ?? 0 };
    const result: LayoutResult = { positions, millis: performance.now() - started };
    self.postMessage({ id: event.data.id, result });
  } catch (e) {
    self.postMessage({ id: event.data.id, error: e instanceof Error ? e.message : String(e) });
  }
};
