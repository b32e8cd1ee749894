import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LayoutGraph } from './erLayout';

type Message = { id: number; cmd: string; graph?: LayoutGraph; algorithms?: string[] };
type Listener = (event: { data?: unknown; message?: string }) => void;

// Stands in for the engine's worker script: records what the page sends and
// answers when a test says so.
class FakeWorker {
  static made: FakeWorker[] = [];
  sent: Message[] = [];
  listeners: Record<string, Listener[]> = {};
  constructor(readonly url: string) {
    FakeWorker.made.push(this);
  }
  postMessage(message: Message) {
    this.sent.push(message);
  }
  addEventListener(type: string, listener: Listener) {
    (this.listeners[type] ??= []).push(listener);
  }
  emit(type: string, event: { data?: unknown; message?: string }) {
    for (const listener of this.listeners[type] ?? []) listener(event);
  }
  answer(cmd: string, reply: Record<string, unknown>) {
    const message = this.sent.find((m) => m.cmd === cmd && (cmd !== 'layout' || m.graph?.id !== 'warm-up'));
    this.emit('message', { data: { id: message!.id, ...reply } });
  }
}

const graph: LayoutGraph = { id: 'root', layoutOptions: {}, children: [{ id: 'A', width: 1, height: 1 }], edges: [] };
const tick = () => new Promise((resolve) => setTimeout(resolve));

async function freshModule() {
  vi.resetModules();
  return import('./layoutWorker');
}

beforeEach(() => {
  FakeWorker.made = [];
  vi.stubGlobal('Worker', FakeWorker);
});
afterEach(() => {
  vi.unstubAllGlobals();
  delete (globalThis as { plivexLayoutWorker?: unknown }).plivexLayoutWorker;
  delete (globalThis as { plivexLayoutReady?: unknown }).plivexLayoutReady;
});

describe('the layout worker', () => {
  it('lays a graph out with the engine and reads the positions back', async () => {
    const { layOut } = await freshModule();
    const done = layOut(graph);
    const w = FakeWorker.made[0]!;
    expect(w.url).toBe('/assets/elk-worker.js');
    expect(w.sent[0]).toMatchObject({ cmd: 'register', algorithms: ['layered'] });
    expect(w.sent[1]).toMatchObject({ cmd: 'layout', graph });
    w.answer('layout', { data: { ...graph, children: [{ id: 'A', width: 1, height: 1, x: 5, y: 7 }] } });
    expect((await done).positions).toEqual({ A: { x: 5, y: 7 } });
  });

  it.each([
    ['an error object', { message: 'Layout algorithm not found' }, 'Layout algorithm not found'],
    ['an error without a message', {}, 'layout failed'],
  ])("rejects with the engine's error: %s", async (_, error, text) => {
    const { layOut } = await freshModule();
    const done = layOut(graph);
    FakeWorker.made[0]!.answer('layout', { error });
    await expect(done).rejects.toThrow(text);
  });

  it('ends every wait when the worker fails to start, and the next layout starts a new one', async () => {
    const { layOut } = await freshModule();
    const first = layOut(graph);
    const second = layOut(graph);
    FakeWorker.made[0]!.emit('error', { message: 'script not found' });
    await expect(first).rejects.toThrow('script not found');
    await expect(second).rejects.toThrow('script not found');
    const third = layOut(graph);
    expect(FakeWorker.made).toHaveLength(2);
    FakeWorker.made[1]!.answer('layout', { data: { children: [] } });
    expect((await third).positions).toEqual({});
  });

  it('takes over the worker the page started early, whose engine the page already set up', async () => {
    const early = new FakeWorker('/assets/elk-worker.js');
    let ready = () => undefined as void;
    const scope = globalThis as { plivexLayoutWorker?: unknown; plivexLayoutReady?: Promise<void> };
    scope.plivexLayoutWorker = early;
    scope.plivexLayoutReady = new Promise<void>((resolve) => (ready = resolve));
    const { layoutWorker } = await freshModule();
    expect(layoutWorker()).toBe(early);
    expect(FakeWorker.made).toHaveLength(1);
    expect(scope.plivexLayoutWorker).toBeUndefined();
    expect(scope.plivexLayoutReady).toBeUndefined();
    await tick();
    expect(early.sent).toEqual([]);
    // Once set up, with nothing to lay out yet, it warms up.
    ready();
    await tick();
    expect(early.sent.map((m) => m.graph?.id)).toEqual(['warm-up']);
  });

  it.each([
    ['warms up when ready with nothing to lay out', false, true],
    ['does not warm up when a layout is already waiting', true, false],
  ])('%s', async (_, layoutFirst, warms) => {
    const { layoutWorker, layOut } = await freshModule();
    const w = layoutWorker() as unknown as FakeWorker;
    if (layoutFirst) void layOut(graph);
    w.answer('register', {});
    await tick();
    expect(w.sent.some((m) => m.graph?.id === 'warm-up')).toBe(warms);
  });
});
