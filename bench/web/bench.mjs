// See bench/web.sh.
import { createRequire } from 'node:module';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, readdirSync, statSync, rmSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const require = createRequire(new URL('../../web/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const [binary, dist] = process.argv.slice(2);
const runs = Number(process.env.RUNS ?? 5);
const tables = Number(process.env.TABLES ?? 200);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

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

const port = 20000 + Math.floor(Math.random() * 20000);
const server = spawn(binary, ['gui', '--no-open', '--port', String(port)], { cwd: project, stdio: ['ignore', 'ignore', 'pipe'] });
const base = await new Promise((resolve, reject) => {
  let err = '';
  server.stderr.on('data', (c) => {
    err += c;
    const m = /running at (http:\/\/\S+)/.exec(err);
    if (m) resolve(m[1].replace(/\/$/, ''));
  });
  server.on('exit', (code) => reject(new Error(`plivex gui exited with ${code}: ${err}`)));
});

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
try {
  // First load: navigation start to the schema list on screen, in a fresh
  // context each time.
  const loads = [];
  for (let i = 0; i < runs; i++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.goto(`${base}/schemas`);
    await page.getByRole('table', { name: 'Schema list' }).waitFor({ timeout: 30000 });
    loads.push(await page.evaluate(() => performance.now()));
    await context.close();
  }

  // The ER diagram: the worker's layout time, and navigation start to every
  // box on screen.
  const layouts = [];
  const shown = [];
  for (let i = 0; i < runs; i++) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.goto(`${base}/er`);
    const canvas = page.getByTestId('er-canvas');
    await canvas.waitFor({ timeout: 60000 });
    await page.locator('[data-testid="er-node"]').nth(tables - 1).waitFor({ timeout: 60000 });
    shown.push(await page.evaluate(() => performance.now()));
    layouts.push(Number(await canvas.getAttribute('data-layout-ms')));
    await context.close();
  }

  const files = [];
  const walk = (dir, prefix = '') => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path, `${prefix}${name}/`);
      else files.push({ name: prefix + name, bytes: statSync(path).size, gzip: gzipSync(readFileSync(path)).length });
    }
  };
  walk(dist);
  const kb = (n) => `${(n / 1024).toFixed(0)} KiB`;

  console.log(`first load of /schemas (fresh context, median of ${runs}): ${median(loads).toFixed(0)} ms  [${loads.map((x) => x.toFixed(0)).join(', ')}]`);
  console.log(`ER diagram of ${tables} tables: layout in the worker ${median(layouts).toFixed(0)} ms; navigation to all boxes shown ${median(shown).toFixed(0)} ms  [${shown.map((x) => x.toFixed(0)).join(', ')}]`);
  for (const f of files) console.log(`bundle ${f.name}: ${kb(f.bytes)} (gzip ${kb(f.gzip)})`);
  console.log(`bundle total: ${kb(files.reduce((s, f) => s + f.bytes, 0))} (gzip ${kb(files.reduce((s, f) => s + f.gzip, 0))})`);
} finally {
  await browser.close();
  server.kill('SIGINT');
  await new Promise((resolve) => server.on('exit', resolve));
  rmSync(work, { recursive: true, force: true });
}
