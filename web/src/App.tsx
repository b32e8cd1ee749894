import { api } from './api';
import { useLoad } from './components/common';
import { navigate, useRoute, type Route } from './router';
import { SchemasView } from './views/Schemas';
import { ErDiagramView } from './views/ErDiagram';
import { HistoryView } from './views/History';
import { DatabaseView } from './views/Database';
import { SqlConsoleView } from './views/SqlConsole';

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
  return (
    <div className="app">
      <nav className="sidebar" aria-label="Main">
        <div className="brand">Plivex</div>
        <ul>
          {NAV.map((item) => (
            <li key={item.label}>
              <a
                href={item.route.view === 'schemas' ? '/schemas' : `/${item.route.view}`}
                aria-current={route.view === item.route.view ? 'page' : undefined}
                onClick={(e) => {
                  e.preventDefault();
                  navigate(item.route);
                }}
              >
                {item.label}
              </a>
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
        {route.view === 'schemas' && <SchemasView selected={route.schema} locale={config.data?.defaultLocale} />}
        {route.view === 'er' && <ErDiagramView />}
        {route.view === 'history' && <HistoryView />}
        {route.view === 'db' && <DatabaseView />}
        {route.view === 'sql' && <SqlConsoleView />}
      </main>
    </div>
  );
}
