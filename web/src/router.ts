// Client-side routes: the server answers every non-API path with the page,
// so a reload or a shared link opens the same view.
import { useEffect, useState } from 'react';

export type Route =
  | { view: 'schemas'; schema?: string }
  | { view: 'er' }
  | { view: 'history' }
  | { view: 'db' }
  | { view: 'sql' };

export function parseRoute(pathname: string): Route {
  const parts = pathname.split('/').filter(Boolean).map((p) => {
    try {
      return decodeURIComponent(p);
    } catch {
      return p;
    }
  });
  switch (parts[0]) {
    case 'er':
      return { view: 'er' };
    case 'history':
      return { view: 'history' };
    case 'db':
      return { view: 'db' };
    case 'sql':
      return { view: 'sql' };
    case 'schemas':
      return parts[1] ? { view: 'schemas', schema: parts[1] } : { view: 'schemas' };
    default:
      return { view: 'schemas' };
  }
}

export function routePath(route: Route): string {
  if (route.view === 'schemas') return route.schema ? `/schemas/${encodeURIComponent(route.schema)}` : '/schemas';
  return `/${route.view}`;
}

const listeners = new Set<() => void>();

export function navigate(route: Route) {
  const path = routePath(route);
  if (path !== window.location.pathname) window.history.pushState(null, '', path);
  listeners.forEach((l) => l());
}

export function useRoute(): Route {
  const [route, setRoute] = useState(() => parseRoute(window.location.pathname));
  useEffect(() => {
    const update = () => setRoute(parseRoute(window.location.pathname));
    listeners.add(update);
    window.addEventListener('popstate', update);
    return () => {
      listeners.delete(update);
      window.removeEventListener('popstate', update);
    };
  }, []);
  return route;
}
