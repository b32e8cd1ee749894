// See bench/web.sh.
import { createRequire } from 'node:module';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, readdirSync, statSync, rmSync, existsSync } from 'node:fs';
import { brotliCompressSync, gzipSync } from 'node:zlib';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

const require = createRequire(new URL('../../web/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const binaries = process.argv.slice(2);
const runs = Number(process.env.RUNS ?? 5);
const tables = Number(process.env.TABLES ?? 200);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (xs) => `${median(xs).toFixed(0)} ms  [${xs.map((x) => x.toFixed(0)).join(', ')}]`;

// A project of `tables` object schemas, each with six columns and a
// many-to-one association to one or two earlier schemas.
const work = mkdtempSync(join(tmpdir(), 'plivex-bench-web-'));
const project = join(work, 'project');
mkdirSync(join(project, 'schemas'), { recursive: true });
writeFileSync(join(project, 'plivex.yaml'), 'schemasDir: ./schemas\n');
writeFileSync(join(project, '.gitignore'), '.env.plivex\n');
for (let i = 0; i < tables; i++) {
  let text = `displayName: Table ${i}\ngroup: g${i % 10}\nproperties:\n`;
  for (const [n, t] of [['code', 'String'], ['title', 'String'], ['amount', 'Decimal'], ['active', 'Boolean'], ['startsAt', 'DateTime'], ['note', 'Text']]) {
    text += `  ${n}:\n    type: ${t}\n`;
  }
  if (i > 0) text += `  parent:\n    type: Association\n    relation: ManyToOne\n    target: T${String(Math.floor(i / 2)).padStart(3, '0')}\n`;
  if (i > 2 && i % 3 === 0) text += `  owner:\n    type: Association\n    relation: ManyToOne\n    target: T${String(i - 3).padStart(3, '0')}\n`;
  writeFileSync(join(project, 'schemas', `T${String(i).padStart(3, '0')}.yaml`), text);
}

function startServer(binary) {
  const port = 20000 + Math.floor(Math.random() * 20000);
  const server = spawn(binary, ['gui', '--no-open', '--port', String(port)], { cwd: project, stdio: ['ignore', 'ignore', 'pipe'] });
  const base = new Promise((resolve, reject) => {
    let err = '';
    server.stderr.on('data', (c) => {
      err += c;
      const m = /running at (http:\/\/\S+)/.exec(err);
      if (m) resolve(m[1].replace(/\/$/, ''));
    });
    server.on('exit', (code) => reject(new Error(`plivex gui exited with ${code}: ${err}`)));
  });
  return { server, base };
}

// When each request of a page load finished, in ms from navigation start, by
// path: where the time of a load goes.
function watchRequests(page) {
  const ends = {};
  page.on('requestfinished', (request) => {
    const timing = request.timing();
    if (timing.responseEnd < 0) return;
    ends[new URL(request.url()).pathname] = timing.startTime + timing.responseEnd;
  });
  return async (into) => {
    const origin = await page.evaluate(() => performance.timeOrigin);
    for (const [path, end] of Object.entries(ends)) (into[path] ??= []).push(end - origin);
  };
}
const requestLine = (collected) =>
  Object.entries(collected)
    .map(([path, ends]) => [path, median(ends)])
    .sort((a, b) => a[1] - b[1])
    .map(([path, end]) => `${path} ${end.toFixed(0)}`)
    .join(', ');

// The diagram counts as shown at the first frame after every box is in the
// page and visible, as the page itself sees it: polling from outside would
// force layouts of its own while the page draws. A box may be in the page
// before it is shown (hidden by its own style or by what holds it).
function watchDiagram(page) {
  return page.addInitScript((count) => {
    const observer = new MutationObserver(() => {
      const boxes = document.querySelectorAll('[data-testid="er-node"]');
      if (boxes.length < count) return;
      for (const box of boxes) if (!box.checkVisibility({ visibilityProperty: true })) return;
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => (window.__erShown = performance.now())));
    });
    observer.observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['style', 'class'] });
  }, tables);
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
const servers = binaries.map(startServer);
try {
  const bases = await Promise.all(servers.map((s) => s.base));
  const results = binaries.map(() => ({ loads: [], loadRequests: {}, layouts: [], totals: [], shown: [], erRequests: {}, erSteps: {} }));
  // The executables take turns run by run, so a change in the machine's
  // load falls on each alike.
  for (let i = 0; i < runs; i++) {
    for (const [b, base] of bases.entries()) {
      const r = results[b];
      // First load: navigation start to the schema list on screen, in a
      // fresh context (an empty cache) each time.
      let context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      let page = await context.newPage();
      let settle = watchRequests(page);
      await page.goto(`${base}/schemas`);
      await page.getByRole('table', { name: 'Schema list' }).waitFor({ timeout: 30000 });
      r.loads.push(await page.evaluate(() => performance.now()));
      await settle(r.loadRequests);
      await context.close();

      // The ER diagram: the worker's layout time, the time from the data on
      // the page to the layout done, and navigation start to every box shown.
      context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      page = await context.newPage();
      await watchDiagram(page);
      settle = watchRequests(page);
      await page.goto(`${base}/er`);
      await page.waitForFunction(() => window.__erShown, null, { polling: 100, timeout: 60000 });
      r.shown.push(await page.evaluate(() => window.__erShown));
      const canvas = page.getByTestId('er-canvas');
      r.layouts.push(Number(await canvas.getAttribute('data-layout-ms')));
      r.totals.push(Number(await canvas.getAttribute('data-total-ms')));
      // The steps the page marks on its timeline (er:*), among them when
      // the layout worker was ready and warmed up.
      const marks = await page.evaluate(() =>
        performance.getEntriesByType('mark').filter((m) => m.name.startsWith('er:')).map((m) => [m.name, m.startTime]),
      );
      for (const [name, at] of marks) (r.erSteps[name.slice(3)] ??= []).push(at);
      await settle(r.erRequests);
      await context.close();
    }
  }

  for (const [b, binary] of binaries.entries()) {
    const r = results[b];
    console.log(`== ${binary}`);
    console.log(`first load of /schemas (fresh context, median of ${runs}): ${ms(r.loads)}`);
    console.log(`  requests finished at (ms from navigation start, median): ${requestLine(r.loadRequests)}`);
    console.log(`ER diagram of ${tables} tables, navigation start to all boxes shown: ${ms(r.shown)}`);
    console.log(`  layout in the worker ${median(r.layouts).toFixed(0)} ms; data on the page to layout done ${median(r.totals).toFixed(0)} ms`);
    console.log(`  requests finished at (ms from navigation start, median): ${requestLine(r.erRequests)}`);
    console.log(`  steps reached at (ms from navigation start, median): ${requestLine(r.erSteps)}`);

    // The bundle: each file's size, gzip and brotli (the copies the build
    // compressed where it did, else compressed here the same way).
    const dist = join(dirname(binary), 'ui', 'web-dist');
    if (!existsSync(dist)) continue;
    const files = [];
    const walk = (dir, prefix = '') => {
      for (const name of readdirSync(dir).sort()) {
        const path = join(dir, name);
        if (statSync(path).isDirectory()) walk(path, `${prefix}${name}/`);
        else if (!/\.(br|gz)$/.test(name)) {
          const data = readFileSync(path);
          const br = existsSync(`${path}.br`) ? statSync(`${path}.br`).size : brotliCompressSync(data).length;
          files.push({ name: prefix + name, bytes: data.length, gzip: gzipSync(data, { level: 9 }).length, br });
        }
      }
    };
    walk(dist);
    const kb = (n) => `${(n / 1024).toFixed(0)} KiB`;
    const line = (f) => `${kb(f.bytes)} (gzip ${kb(f.gzip)}, br ${kb(f.br)})`;
    const sum = (list) => list.reduce((s, f) => ({ bytes: s.bytes + f.bytes, gzip: s.gzip + f.gzip, br: s.br + f.br }), { bytes: 0, gzip: 0, br: 0 });
    for (const f of files) console.log(`bundle ${f.name}: ${line(f)}`);
    console.log(`bundle total: ${line(sum(files))}`);
    const first = Object.keys(r.loadRequests).filter((p) => p.startsWith('/assets/')).map((p) => p.slice(1));
    console.log(`bundle of the first page (${['index.html', ...first].join(', ')}): ${line(sum(files.filter((f) => f.name === 'index.html' || first.includes(f.name))))}`);
  }
} finally {
  await browser.close();
  for (const { server } of servers) {
    if (server.exitCode !== null) continue;
    const exited = new Promise((resolve) => server.on('exit', resolve));
    server.kill('SIGINT');
    await exited;
  }
  rmSync(work, { recursive: true, force: true });
}
