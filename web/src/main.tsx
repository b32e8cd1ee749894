import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@xyflow/react/dist/style.css';
import './styles.css';
import { App } from './App';
import { loadErEarly } from './erData';
import { parseRoute } from './router';

if (parseRoute(window.location.pathname).view === 'er') loadErEarly();

function render() {
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

// Opened at the ER diagram, the page renders once the diagram's layout
// engine has loaded (index.html says why), or after a while without it.
const engineLoaded = (window as { plivexLayoutReady?: Promise<void> }).plivexLayoutReady;
if (engineLoaded) Promise.race([engineLoaded, new Promise((resolve) => setTimeout(resolve, 3000))]).then(render);
else render();
