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

  it('takes over the worker the page started early', async () => {
    const early = new FakeWorker('/assets/elk-worker.js');
    (globalThis as { plivexLayoutWorker?: unknown }).plivexLayoutWorker = early;
    const { layoutWorker } = await freshModule();
    expect(layoutWorker()).toBe(early);
    expect(FakeWorker.made).toHaveLength(1);
    expect((globalThis as { plivexLayoutWorker?: unknown }).plivexLayoutWorker).toBeUndefined();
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
