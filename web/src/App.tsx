import { Suspense, lazy, useEffect } from 'react';
import { api } from './api';
import { Loading, useLoad } from './components/common';
import { forgetErEarly } from './erData';
import { layoutWorker } from './layoutWorker';
import { useRoute, type Route } from './router';
import { AppLink } from './components/AppLink';
import { SchemasView } from './views/Schemas';
import { HistoryView } from './views/History';

// The views with a large library of their own (the diagram's, the data
// grid's, the text editor's) are loaded when first opened, so the first
// page loads only what it shows.
const ErDiagramView = lazy(() => import('./views/ErDiagram').then((m) => ({ default: m.ErDiagramView })));
const DatabaseView = lazy(() => import('./views/Database').then((m) => ({ default: m.DatabaseView })));
const SqlConsoleView = lazy(() => import('./views/SqlConsole').then((m) => ({ default: m.SqlConsoleView })));

const NAV: { route: Route; label: string }[] = [
  { route: { view: 'schemas' }, label: 'Schemas' },
  { route: { view: 'er' }, label: 'ER diagram' },
  { route: { view: 'history' }, label: 'History' },
  { route: { view: 'db' }, label: 'Database' },
  { route: { view: 'sql' }, label: 'SQL console' },
];

export function App() {
  const route = useRoute();
  const config = useLoad(() => api.config(), []);
  // The diagram's layout engine loads while the diagram's code and data are
  // on their way.
  useEffect(() => {
    if (route.view === 'er') layoutWorker();
    else forgetErEarly();
  }, [route.view]);
  return (
    <div className="app">
      <nav className="sidebar" aria-label="Main">
        <div className="brand">Plivex</div>
        <ul>
          {NAV.map((item) => (
            <li key={item.label}>
              <AppLink to={item.route} aria-current={route.view === item.route.view ? 'page' : undefined}>
                {item.label}
              </AppLink>
            </li>
          ))}
        </ul>
        {config.data && (
          <dl className="project" aria-label="Project">
            <dt>Schemas directory</dt>
            <dd>{config.data.schemasDir}</dd>
            {config.data.driver && (
              <>
                <dt>Driver</dt>
                <dd>{config.data.driver}</dd>
              </>
            )}
            {config.data.locales && (
              <>
                <dt>Locales</dt>
                <dd>{config.data.locales.join(', ')}</dd>
              </>
            )}
          </dl>
        )}
      </nav>
      <main className="content">
        <Suspense fallback={<Loading />}>
          {route.view === 'schemas' && <SchemasView selected={route.schema} locale={config.data?.defaultLocale} />}
          {route.view === 'er' && <ErDiagramView />}
          {route.view === 'history' && <HistoryView />}
          {route.view === 'db' && <DatabaseView />}
          {route.view === 'sql' && <SqlConsoleView />}
        </Suspense>
      </main>
    </div>
  );
}
