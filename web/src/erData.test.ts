import { beforeEach, describe, expect, it, vi } from 'vitest';

const er = vi.fn();
vi.mock('./api', () => ({ api: { er: () => er() } }));
const { forgetErEarly, loadEr, loadErEarly } = await import('./erData');

beforeEach(() => {
  forgetErEarly();
  er.mockReset();
  er.mockImplementation(() => Promise.resolve({ nodes: [], edges: [] }));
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
});
