// The worker that lays the ER diagram out, started once and kept: its
// engine is large and slow to start, so the application starts it as soon
// as the diagram is asked for, before the diagram's own code has arrived.
import type { LayoutGraph, LayoutResult } from './erLayout';

let worker: Worker | null = null;
let nextId = 0;

/** The one worker that serves every layout, started on first use. */
export function layoutWorker(): Worker {
  worker ??= new Worker(new URL('./layout.worker.ts', import.meta.url), { type: 'module' });
  return worker;
}

/** Lays the graph out in the worker. */
export function layOut(graph: LayoutGraph): Promise<LayoutResult> {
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
