// The ER diagram's data. A page opened straight at the diagram asks for it
// as the application starts, rather than once the diagram's own code has
// arrived and its view is drawn.
import { api, type ERData } from './api';

let early: Promise<ERData> | null = null;

/** Starts loading the diagram's data ahead of its view. */
export function loadErEarly() {
  if (early) return;
  early = api.er();
  // Its failure is shown by the view that takes it, not reported here.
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
