import { beforeEach, describe, expect, it, vi } from 'vitest';

const er = vi.fn();
const layOut = vi.fn();
vi.mock('./api', () => ({ api: { er: () => er() } }));
vi.mock('./layoutWorker', () => ({ layOut: (graph: unknown) => layOut(graph), mark: () => undefined }));
const { forgetErEarly, layOutEr, loadEr, loadErEarly } = await import('./erData');

beforeEach(() => {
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
});
