// The ER diagram's data. A page opened straight at the diagram asks for it
// as the application starts, rather than once the diagram's own code has
// arrived and its view is drawn, and hands it to the layout worker as it
// arrives: the layout, the longest step, runs while the page draws.
import { Api, api, type ERData } from './api';
import { toLayoutGraph, type LayoutResult } from './erLayout';
import { layOut, mark } from './layoutWorker';

let early: Promise<ERData> | null = null;
// The layouts started for data loaded ahead, until a view takes them.
const layouts = new WeakMap<ERData, Promise<LayoutResult>>();

function startLayout(data: ERData): Promise<LayoutResult> {
  mark('er:data');
  return layOut(toLayoutGraph(data));
}

/**
 * The diagram's data as index.html asked for it, once, read by the same
 * client as every answer; otherwise a fresh load.
 */
function erFromPage(): Promise<ERData> {
  const scope = globalThis as { plivexErResponse?: Promise<Response> };
  const response = scope.plivexErResponse;
  delete scope.plivexErResponse;
  return response ? new Api(() => response).er() : api.er();
}

/** Starts loading the diagram's data, and laying it out, ahead of its view. */
export function loadErEarly() {
  if (early) return;
  early = erFromPage().then((data) => {
    const layout = startLayout(data);
    // Its failure is shown by the view that takes it, not reported here.
    layout.catch(() => undefined);
    layouts.set(data, layout);
    return data;
  });
  early.catch(() => undefined);
}

/** Drops data loaded ahead that no view took: it would be stale by then. */
export function forgetErEarly() {
  early = null;
}

/** The data loaded ahead, once; otherwise a fresh load. */
export function loadEr(): Promise<ERData> {
  const pending = early ?? api.er();
  early = null;
  return pending;
}

/** The layout of the data: the one started as it arrived, once; otherwise a new one. */
export function layOutEr(data: ERData): Promise<LayoutResult> {
  const pending = layouts.get(data);
  layouts.delete(data);
  return pending ?? startLayout(data);
}
