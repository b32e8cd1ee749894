// The worker that lays the ER diagram out: the layout engine's own worker
// script, started once and kept. Its engine is large and slow to start, so
// it is started as early as the diagram is known to be wanted: a page opened
// straight at the diagram starts it before any of the application's code has
// arrived (index.html); otherwise the application starts it as the diagram
// is asked for.
//
// The script is the package's, copied into the bundle as it ships
// (build.sh), and run as a classic script: bundled into a module, the engine
// is one enclosing function that V8 compiles whole on its first call, and it
// started several times slower. It answers the engine's own messages,
// {id, cmd: 'register' | 'layout', ...}, with {id, data} or {id, error}.
import { LAYOUT_OPTIONS, type LayoutGraph, type LayoutResult } from './erLayout';

/** Where build.sh puts the engine's worker script (index.html names it too). */
export const WORKER_URL = '/assets/elk-worker.js';

type Answer = { id: number; data?: unknown; error?: unknown };
type Laid = { children?: { id: string; x?: number; y?: number }[] };
type Waiter = { resolve: (data: unknown) => void; reject: (e: Error) => void };

let worker: Worker | null = null;
let nextId = 0;
let asked = false;
const waiting = new Map<number, Waiter>();

function ask(w: Worker, message: Record<string, unknown>): Promise<unknown> {
  const id = ++nextId;
  return new Promise((resolve, reject) => {
    waiting.set(id, { resolve, reject });
    w.postMessage({ ...message, id });
  });
}

/** The engine's error, whatever shape it arrives in, as an Error. */
export function layoutError(error: unknown): Error {
  if (error instanceof Error) return error;
  const text = (error as { message?: unknown } | null)?.message;
  return new Error(typeof text === 'string' && text ? text : 'layout failed');
}

// The engine's first layout is several times slower than the ones after it
// (its code is compiled as it first runs). A tiny diagram laid out while
// the worker has nothing else to do pays part of that while the page still
// waits for its data; when the data came first, it would only delay it.
const box = (id: string) => ({ id, width: 220, height: 80 });
const WARM_UP: LayoutGraph = {
  id: 'warm-up',
  layoutOptions: LAYOUT_OPTIONS,
  children: ['a', 'b', 'c', 'd', 'e'].map(box),
  edges: [
    { id: 'ab', sources: ['a'], targets: ['b'] },
    { id: 'ac', sources: ['a'], targets: ['c'] },
    { id: 'cb', sources: ['c'], targets: ['b'] },
    { id: 'de', sources: ['d'], targets: ['e'] },
  ],
};

/** The one worker that serves every layout, started on first use. */
export function layoutWorker(): Worker {
  if (worker) return worker;
  const scope = globalThis as { plivexLayoutWorker?: Worker; plivexLayoutReady?: Promise<void> };
  // The page's early worker comes with its engine already asked to set up.
  const early = scope.plivexLayoutWorker ? scope.plivexLayoutReady : undefined;
  const w = scope.plivexLayoutWorker ?? new Worker(WORKER_URL);
  delete scope.plivexLayoutWorker;
  delete scope.plivexLayoutReady;
  worker = w;
  w.addEventListener('message', (event: MessageEvent<Answer>) => {
    const waiter = waiting.get(event.data.id);
    if (!waiter) return;
    waiting.delete(event.data.id);
    if (event.data.error !== undefined) waiter.reject(layoutError(event.data.error));
    else waiter.resolve(event.data.data);
  });
  // A worker that cannot start answers nothing: its error ends every wait,
  // and the next layout starts a new one.
  w.addEventListener('error', (event: ErrorEvent) => {
    if (worker === w) worker = null;
    const error = new Error(event.message || 'the layout worker failed to start');
    for (const waiter of waiting.values()) waiter.reject(error);
    waiting.clear();
  });
  // Only the one algorithm the diagram uses is set up.
  const ignore = () => undefined;
  const ready =
    early ??
    ask(w, { cmd: 'register', algorithms: ['layered'] }).then(() => {
      mark('er:worker-ready');
    });
  ready.then(() => {
    if (!asked && worker === w) ask(w, { cmd: 'layout', graph: WARM_UP }).then(() => mark('er:worker-warmed-up'), ignore);
  }, ignore);
  return w;
}

/** Lays the graph out in the worker. */
export async function layOut(graph: LayoutGraph): Promise<LayoutResult> {
  asked = true;
  const sent = performance.now();
  const laid = (await ask(layoutWorker(), { cmd: 'layout', graph })) as Laid;
  const positions: LayoutResult['positions'] = {};
  for (const child of laid.children ?? []) positions[child.id] = { x: child.x ?? 0, y: child.y ?? 0 };
  return { positions, millis: performance.now() - sent };
}

/** Marks a step of the diagram on the page's performance timeline. */
export function mark(name: string, startTime?: number) {
  performance.mark(name, startTime === undefined ? undefined : { startTime });
}
