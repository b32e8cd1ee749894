import { beforeEach, describe, expect, it, vi } from 'vitest';

const er = vi.fn();
const layOut = vi.fn();
vi.mock('./api', async (real) => ({ ...(await real<typeof import('./api')>()), api: { er: () => er() } }));
vi.mock('./layoutWorker', () => ({ layOut: (graph: unknown) => layOut(graph), mark: () => undefined }));
const { forgetErEarly, layOutEr, loadEr, loadErEarly } = await import('./erData');

const scope = globalThis as { plivexErResponse?: Promise<Response> };

beforeEach(() => {
  delete scope.plivexErResponse;
  forgetErEarly();
  er.mockReset();
  er.mockImplementation(() => Promise.resolve({ nodes: [], edges: [] }));
  layOut.mockReset();
  layOut.mockImplementation(() => Promise.resolve({ positions: {}, millis: 1 }));
});

describe('the ER data loaded ahead', () => {
  it('is asked for once and taken once; later loads ask again', async () => {
    loadErEarly();
    loadErEarly();
    expect(er).toHaveBeenCalledTimes(1);
    await loadEr();
    expect(er).toHaveBeenCalledTimes(1);
    await loadEr();
    expect(er).toHaveBeenCalledTimes(2);
  });

  it('is dropped when the diagram is left before it was taken', async () => {
    loadErEarly();
    forgetErEarly();
    await loadEr();
    expect(er).toHaveBeenCalledTimes(2);
  });

  it('hands its failure to the view that takes it', async () => {
    er.mockImplementation(() => Promise.reject(new Error('schemas directory missing')));
    loadErEarly();
    await expect(loadEr()).rejects.toThrow('schemas directory missing');
  });

  it('is laid out as it arrives; the view takes that layout once, later ones are new', async () => {
    const data = { nodes: [{ id: 'A', name: 'A', kind: 'object', group: '', tableName: 'as', properties: [] }], edges: [] };
    er.mockImplementation(() => Promise.resolve(data));
    loadErEarly();
    const loaded = await loadEr();
    expect(layOut).toHaveBeenCalledTimes(1);
    expect(layOut.mock.calls[0]![0]).toMatchObject({ children: [{ id: 'A' }] });
    expect(await layOutEr(loaded)).toEqual({ positions: {}, millis: 1 });
    expect(layOut).toHaveBeenCalledTimes(1);
    await layOutEr(loaded);
    expect(layOut).toHaveBeenCalledTimes(2);
  });

  it("hands the early layout's failure to the view that takes it", async () => {
    layOut.mockImplementation(() => Promise.reject(new Error('Layout algorithm not found')));
    loadErEarly();
    await expect(layOutEr(await loadEr())).rejects.toThrow('Layout algorithm not found');
  });

  it.each([
    ['its data', () => Promise.resolve(new Response('{"nodes":[],"edges":[]}')), { nodes: [], edges: [] }],
    ['an error of the server', () => Promise.resolve(new Response('{"error":"schemas directory missing"}', { status: 500 })), 'schemas directory missing'],
    ['no answer', () => Promise.reject(new TypeError('Failed to fetch')), 'The server cannot be reached (Failed to fetch)'],
  ])('reads the answer index.html asked for, once: %s', async (_, answer, expected) => {
    scope.plivexErResponse = answer();
    loadErEarly();
    const loaded = loadEr();
    if (typeof expected === 'string') await expect(loaded).rejects.toThrow(expected);
    else expect(await loaded).toEqual(expected);
    expect(er).not.toHaveBeenCalled();
    expect(scope.plivexErResponse).toBeUndefined();
    await loadEr();
    expect(er).toHaveBeenCalledTimes(1);
  });
});
