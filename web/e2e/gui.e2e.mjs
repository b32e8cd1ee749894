// The page in Debian's Chromium against the real `plivex gui`, on a project
// of three schemas with two lock versions and a SQLite database holding a
// table of 10,000 rows. One browser start for every step; screenshots of the
// main views go to PLIVEX_SCREENSHOTS.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const binary = process.env.PLIVEX_BINARY;
const shots = process.env.PLIVEX_SCREENSHOTS ?? join(tmpdir(), 'plivex-web-screenshots');
assert.ok(binary, 'PLIVEX_BINARY names the plivex executable');

const work = mkdtempSync(join(tmpdir(), 'plivex-web-e2e-'));
const project = join(work, 'project');
const dbFile = join(work, 'shop.sqlite');
let server;
let context;
let page;
let base;
const foreignRequests = [];
const pageErrors = [];

const USER = 'displayName: User\nproperties:\n  email:\n    type: Email\n    unique: true\n  name:\n    type: String\n';
const POST =
  'displayName: Post\nproperties:\n  title:\n    type: String\n    length: 150\n  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n' +
  'policies:\n  - permit: [view, list]\n';
const COMMENT =
  'properties:\n  body:\n    type: Text\n  post:\n    type: Association\n    relation: ManyToOne\n    target: Post\n  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n';

function plivex(...args) {
  execFileSync(binary, args, { cwd: project, stdio: ['ignore', 'ignore', 'pipe'] });
}

function sqlite(sql) {
  return execFileSync('sqlite3', [dbFile, sql], { encoding: 'utf8' }).trim();
}

function startServer() {
  return new Promise((resolve, reject) => {
    const port = 20000 + Math.floor(Math.random() * 20000);
    server = spawn(binary, ['gui', '--no-open', '--port', String(port)], { cwd: project, stdio: ['ignore', 'ignore', 'pipe'] });
    let err = '';
    server.stderr.on('data', (chunk) => {
      err += chunk;
      const m = /running at (http:\/\/\S+)/.exec(err);
      if (m) resolve(m[1].replace(/\/$/, ''));
    });
    server.on('exit', (code) => reject(new Error(`plivex gui exited with ${code}: ${err}`)));
  });
}

async function shot(name) {
  await page.screenshot({ path: join(shots, `${name}.png`) });
}

async function nav(name) {
  await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name, exact: true }).click();
}

// The schema list shows every column without a scroll bar of its own, and
// the form beside it, when a schema is open, every field.
async function schemasWhole() {
  const form = page.getByRole('form', { name: 'Schema form' });
  const parts = [page.getByRole('region', { name: 'Schemas' }), ...((await form.count()) > 0 ? [form] : [])];
  for (const part of parts) {
    const [scroll, client] = await part.evaluate((e) => [e.scrollWidth, e.clientWidth]);
    assert.ok(scroll <= client, `${part} is cut off (${scroll} > ${client})`);
  }
}

// The element is inside the window and is what a click at its middle
// reaches: nothing clips or covers it.
async function inView(locator, what) {
  const seen = await locator.evaluate((e) => {
    const r = e.getBoundingClientRect();
    const inside = r.left >= 0 && r.top >= 0 && r.right <= window.innerWidth && r.bottom <= window.innerHeight;
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return inside && hit !== null && e.contains(hit);
  });
  assert.ok(seen, `${what} is out of view`);
}

async function noHorizontalScroll() {
  const [scroll, client] = await page.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
  assert.ok(scroll <= client, `the page scrolls sideways (${scroll} > ${client})`);
}

before(async () => {
  mkdirSync(shots, { recursive: true });
  mkdirSync(join(project, 'schemas'), { recursive: true });
  writeFileSync(
    join(project, 'plivex.yaml'),
    'schemasDir: ./schemas\nconnections:\n  main:\n    driver: sqlite\n    migrations:\n      - type: sql\n        path: database/sql\ndefault: main\n',
  );
  writeFileSync(join(project, '.gitignore'), '.env.plivex\n');
  writeFileSync(join(project, 'schemas', 'User.yaml'), USER);
  writeFileSync(join(project, 'schemas', 'Post.yaml'), POST);
  plivex('generate');
  writeFileSync(join(project, 'schemas', 'Comment.yaml'), COMMENT);
  plivex('generate');

  sqlite(
    'CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, qty INTEGER NOT NULL, note TEXT);' +
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) " +
      "INSERT INTO items SELECT i, 'item ' || i, (i * 7919) % 10007, CASE WHEN i % 3 = 0 THEN NULL ELSE 'n' || i END FROM n;",
  );
  sqlite(
    'CREATE TABLE orders (id INTEGER PRIMARY KEY, customer TEXT NOT NULL, product TEXT NOT NULL, amount INTEGER NOT NULL, status TEXT);' +
      "INSERT INTO orders VALUES (1, 'Northwind Traders', 'Large wooden garden table', 1250, 'shipped'), " +
      "(2, 'Contoso Pharmaceuticals', 'Folding chair, oak', 85, NULL);",
  );

  sqlite(
    'CREATE TABLE events (id INTEGER PRIMARY KEY, day DATE NOT NULL, at DATETIME);' +
      "INSERT INTO events VALUES (1, '2020-01-02', '2020-01-02 03:04:05');",
  );
  sqlite(
    'CREATE TABLE post_tag (post_id INTEGER NOT NULL, tag_id INTEGER NOT NULL, note TEXT, PRIMARY KEY (post_id, tag_id));' +
      "INSERT INTO post_tag VALUES (1, 1, 'a'), (1, 2, 'b'), (1, 3, 'c'), (2, 1, 'd');" +
      'CREATE TABLE visits (at TEXT, path TEXT);' +
      "INSERT INTO visits VALUES ('2020-01-02', '/'), ('2020-01-02', '/');",
  );

  base = await startServer();
  context = await chromium.launchPersistentContext(join(work, 'profile'), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  page = context.pages()[0] ?? (await context.newPage());
  // Generous: under a loaded machine (a parallel test run) a step may wait
  // long for its turn; nothing here measures speed.
  page.setDefaultTimeout(60000);
  page.setDefaultNavigationTimeout(60000);
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && pageErrors.push(m.text()));
  page.on('request', (r) => {
    if (!r.url().startsWith(base) && !r.url().startsWith('data:') && !r.url().startsWith('blob:')) foreignRequests.push(r.url());
  });
});

after(async () => {
  await context?.close();
  if (server && server.exitCode === null) {
    const exited = new Promise((resolve) => server.on('exit', resolve));
    server.kill('SIGINT');
    await exited;
  }
  rmSync(work, { recursive: true, force: true });
});

test('schemas: list, create, edit, a refused edit, delete', async () => {
  await page.goto(`${base}/schemas`);
  const list = page.getByRole('table', { name: 'Schema list' });
  for (const name of ['Comment', 'Post', 'User']) await list.getByRole('link', { name, exact: true }).waitFor();
  await noHorizontalScroll();
  await schemasWhole();

  // Create, in a group: a long name, a badge and a long table name, all
  // still in view.
  await page.getByRole('button', { name: 'New schema' }).click();
  const dialog = page.getByRole('dialog', { name: 'New schema' });
  await dialog.getByLabel('Name').fill('ProductCategoryTag');
  await dialog.getByLabel('Group (optional)').fill('catalog');
  await dialog.getByRole('button', { name: 'Create' }).click();
  await list.getByRole('link', { name: 'ProductCategoryTag', exact: true }).waitFor();
  await page.getByRole('heading', { name: /^ProductCategoryTag/ }).waitFor();
  assert.ok(existsSync(join(project, 'schemas', 'catalog', 'ProductCategoryTag.yaml')));
  await list.getByRole('cell', { name: 'product_category_tags', exact: true }).waitFor();
  await schemasWhole();

  // Edit a property in the form, and save.
  await list.getByRole('link', { name: 'Post', exact: true }).click();
  await page.getByLabel('Length of title').fill('200');
  await page.getByRole('checkbox', { name: 'title nullable' }).check();
  await page.getByRole('button', { name: 'Save' }).click();
  await page.getByRole('status').filter({ hasText: 'Saved.' }).waitFor();
  // Only the edited lines change; the rest of the file stays as written.
  const saved = readFileSync(join(project, 'schemas', 'Post.yaml'), 'utf8');
  assert.equal(saved, POST.replace('    length: 150\n', '    length: 200\n    nullable: true\n'));
  await schemasWhole();
  await page.waitForTimeout(100);
  await shot('schema-editor');

  // A bad edit: the type emptied. The error shows, and the file stays.
  await page.getByLabel('Type of title').fill('');
  await page.getByRole('button', { name: 'Save' }).click();
  await page.getByRole('alert', { name: 'Validation errors' }).getByText('property "title": type is required').waitFor();
  assert.equal(readFileSync(join(project, 'schemas', 'Post.yaml'), 'utf8'), saved);
  await shot('schema-invalid');
  await page.getByRole('button', { name: 'Revert' }).click();

  // Delete, after a real confirmation dialog.
  await list.getByRole('link', { name: 'ProductCategoryTag', exact: true }).click();
  await page.getByRole('button', { name: 'Delete', exact: true }).click();
  const confirm = page.getByRole('dialog', { name: 'Delete ProductCategoryTag?' });
  await confirm.getByRole('button', { name: 'Delete schema' }).click();
  await list.getByRole('link', { name: 'ProductCategoryTag', exact: true }).waitFor({ state: 'detached' });
  assert.ok(!existsSync(join(project, 'schemas', 'catalog', 'ProductCategoryTag.yaml')));
  await shot('schemas');
});

test('ER diagram: every table and every relation', async () => {
  await nav('ER diagram');
  const canvas = page.getByTestId('er-canvas');
  await canvas.waitFor();
  await page.locator('.react-flow__edge').nth(2).waitFor();
  const names = await page.getByTestId('er-node').evaluateAll((ns) => ns.map((n) => n.getAttribute('data-name')).sort());
  assert.deepEqual(names, ['Comment', 'Post', 'User']);
  assert.equal(await page.locator('.react-flow__edge').count(), 3);
  for (const label of ['author (N:1)', 'post (N:1)']) await page.locator('.react-flow__edge-text', { hasText: label }).first().waitFor();
  await noHorizontalScroll();
  await shot('er-diagram');
  // A click on a table opens its schema.
  await page.locator('[data-testid="er-node"][data-name="User"]').click();
  await page.getByRole('heading', { name: /^User/ }).waitFor();
  // Opened straight at the diagram, the page starts its layout engine
  // before the application has loaded.
  await page.goto(`${base}/er`);
  await page.locator('.react-flow__edge').nth(2).waitFor();
  assert.equal(await page.getByTestId('er-node').count(), 3);
  assert.equal(await page.locator('.react-flow__edge').count(), 3);
  await page.locator('[data-testid="er-node"][data-name="Post"]').click();
  await page.getByRole('heading', { name: /^Post/ }).waitFor();
});

test('history: the two lock versions', async () => {
  await nav('History');
  const versions = page.getByTestId('lock-version');
  await versions.nth(1).waitFor();
  assert.equal(await versions.count(), 2);
  await page.getByText(/^Version 2, written .*, with 3 schemas\.$/).waitFor();
  await versions.first().getByRole('button').click();
  await page.getByText(/schema added: Comment|added: Comment/).first().waitFor();
  await shot('history');
});

test('database: connect, page, sort, filter, edit and delete rows', async () => {
  await nav('Database');
  await page.getByLabel('Database file').fill(dbFile);
  await page.getByRole('button', { name: 'Connect' }).click();
  await page.getByRole('navigation', { name: 'Tables' }).getByRole('button', { name: 'items' }).click();
  const info = page.getByTestId('page-info');
  await info.filter({ hasText: 'Page 1 of 200 — 10000 rows' }).waitFor();
  const grid = page.getByRole('table', { name: 'Rows of items' });
  const firstId = () => grid.locator('tbody tr').first().locator('td').first().innerText();
  assert.equal(await firstId(), '1');

  await page.getByRole('button', { name: 'Next page' }).click();
  await info.filter({ hasText: 'Page 2 of 200' }).waitFor();
  await grid.locator('tbody tr td:first-child', { hasText: /^51$/ }).waitFor();
  assert.equal(await grid.locator('tbody tr').count(), 50);

  await page.getByRole('button', { name: 'Sort by qty' }).click();
  await page.getByRole('button', { name: 'Sort by qty' }).click();
  await page.locator('th[aria-sort="descending"]').waitFor();
  await info.filter({ hasText: 'Page 1 of 200' }).waitFor();
  await grid.locator('tbody tr').first().locator('td', { hasText: /^10006$/ }).waitFor();
  await page.getByRole('button', { name: 'Sort by id' }).click();
  await page.locator('th[aria-sort="ascending"]').waitFor();

  await page.getByRole('button', { name: 'Add filter' }).click();
  await page.getByLabel('Filter 1 column').selectOption('name');
  await page.getByLabel('Filter 1 operator').selectOption('like');
  await page.getByLabel('Filter 1 value').fill('item 42%');
  await page.getByRole('button', { name: 'Apply filters' }).click();
  await info.filter({ hasText: 'Page 1 of 3 — 111 rows' }).waitFor();
  await noHorizontalScroll();
  await shot('database');

  // Edit row 42 in place.
  await page.getByRole('button', { name: 'Edit row 42', exact: true }).click();
  await grid.getByLabel('Value of name').fill('renamed');
  await grid.getByRole('checkbox', { name: 'NULL for note' }).check();
  await page.getByRole('button', { name: 'Save row' }).click();
  await page.getByRole('status').filter({ hasText: 'Row saved.' }).waitFor();
  assert.equal(sqlite('SELECT name || "|" || ifnull(note, "NULL") FROM items WHERE id = 42'), 'renamed|NULL');
  await info.filter({ hasText: '110 rows' }).waitFor();

  // Delete row 420 after the confirmation.
  await page.getByRole('button', { name: 'Delete row 420', exact: true }).click();
  await page.getByRole('dialog', { name: 'Delete this row?' }).getByRole('button', { name: 'Delete row' }).click();
  await info.filter({ hasText: '109 rows' }).waitFor();
  assert.equal(sqlite('SELECT count(*) FROM items WHERE id = 420'), '0');
});

// Five fields being edited make the row wider than the grid: its Save and
// Cancel stay in the window all the same, with the grid not scrolled
// sideways.
test('database: the row being edited keeps its buttons in view', async () => {
  await page.getByRole('navigation', { name: 'Tables' }).getByRole('button', { name: 'orders' }).click();
  const grid = page.getByRole('table', { name: 'Rows of orders' });
  const edit = grid.getByRole('button', { name: 'Edit row 1', exact: true });
  await edit.waitFor();
  for (const [width, height] of [
    [1280, 800],
    [1400, 900],
    [1920, 1080],
  ]) {
    await page.setViewportSize({ width, height });
    await inView(edit, `Edit at ${width}×${height}`);
    await edit.click();
    await grid.getByLabel('Value of status').waitFor();
    // The click may have scrolled to the button; the user had not.
    await grid.evaluate((t) => {
      t.closest('.grid-scroll').scrollLeft = 0;
      window.scrollTo(0, window.scrollY);
    });
    for (const name of ['Save row', 'Cancel']) await inView(grid.getByRole('button', { name, exact: true }), `${name} at ${width}×${height}`);
    if (width === 1400) await shot('database-row-edit');
    await grid.getByRole('button', { name: 'Cancel', exact: true }).click();
  }
  await page.setViewportSize({ width: 1280, height: 800 });
});

// A date is shown in its column's own form, and a cell saved as shown is
// stored in that form, beside the application's own values.
test('database: dates are shown and saved in their columns\' form', async () => {
  await page.getByRole('navigation', { name: 'Tables' }).getByRole('button', { name: 'events' }).click();
  const grid = page.getByRole('table', { name: 'Rows of events' });
  const cells = grid.locator('tbody tr').first().locator('td');
  await cells.first().filter({ hasText: /^1$/ }).waitFor();
  assert.deepEqual((await cells.allInnerTexts()).slice(0, 3), ['1', '2020-01-02', '2020-01-02 03:04:05']);
  await grid.getByRole('button', { name: 'Edit row 1', exact: true }).click();
  const day = grid.getByLabel('Value of day');
  await day.fill((await day.inputValue()).replace('2020-01-02', '2020-01-03'));
  const at = grid.getByLabel('Value of at');
  await at.fill((await at.inputValue()).replace('03:04:05', '03:04:06'));
  await page.getByRole('button', { name: 'Save row' }).click();
  await page.getByRole('status').filter({ hasText: 'Row saved.' }).waitFor();
  assert.equal(sqlite("SELECT day || '|' || at FROM events WHERE id = 1"), '2020-01-03|2020-01-02 03:04:06');
});

// A pivot row is addressed by both of its key columns: an edit and a
// delete touch that row alone, not the rows that share one of them.
test('database: a pivot row is edited and deleted alone', async () => {
  const pivot = () =>
    sqlite("SELECT group_concat(post_id || '-' || tag_id || '-' || note, ' ') FROM (SELECT * FROM post_tag ORDER BY post_id, tag_id)");
  await page.getByRole('navigation', { name: 'Tables' }).getByRole('button', { name: 'post_tag' }).click();
  const grid = page.getByRole('table', { name: 'Rows of post_tag' });
  await grid.getByRole('button', { name: 'Edit row 1, 2', exact: true }).click();
  await grid.getByLabel('Value of note').fill('edited');
  await page.getByRole('button', { name: 'Save row' }).click();
  await grid.locator('td', { hasText: /^edited$/ }).waitFor();
  assert.equal(pivot(), '1-1-a 1-2-edited 1-3-c 2-1-d');

  await grid.getByRole('button', { name: 'Delete row 1, 3', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Delete this row?' });
  await dialog.filter({ hasText: 'The row with post_id = 1, tag_id = 3 is deleted from post_tag.' }).waitFor();
  await dialog.getByRole('button', { name: 'Delete row' }).click();
  await page.getByTestId('page-info').filter({ hasText: '3 rows' }).waitFor();
  assert.equal(pivot(), '1-1-a 1-2-edited 2-1-d');

  // Rows that nothing tells apart are only shown, and the page says why.
  await page.getByRole('navigation', { name: 'Tables' }).getByRole('button', { name: 'visits' }).click();
  await page.getByTestId('read-only').filter({ hasText: 'nothing tells its rows apart' }).waitFor();
  const visits = page.getByRole('table', { name: 'Rows of visits' });
  await visits.locator('tbody tr').nth(1).waitFor();
  assert.equal(await visits.getByRole('button', { name: /^(Edit|Delete) row/ }).count(), 0);
});

test('SQL console: a query and an SQL error', async () => {
  await nav('SQL console');
  const editor = page.getByRole('textbox', { name: 'SQL' });
  await editor.click();
  await page.keyboard.type('SELECT count(*) AS n, max(qty) AS top FROM items');
  await page.getByRole('button', { name: 'Run' }).click();
  const result = page.getByRole('table', { name: 'Query result' });
  await result.getByRole('cell', { name: '9999', exact: true }).waitFor();
  await shot('sql-console');

  await editor.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.type('SELEC nonsense FROM items');
  await page.getByRole('button', { name: 'Run' }).click();
  await page.getByRole('alert').filter({ hasText: /syntax error/ }).waitFor();
  await shot('sql-error');
});

test('dark mode, and nothing fetched from elsewhere', async () => {
  await page.emulateMedia({ colorScheme: 'dark' });
  await nav('Schemas');
  await page.getByRole('table', { name: 'Schema list' }).waitFor();
  const bg = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(bg, 'rgb(22, 24, 28)');
  await shot('schemas-dark');
  assert.deepEqual(foreignRequests, []);
});

test('no script errors on the page', () => {
  // The console's error for the refused SQL statement is the server's
  // answer, not a fault; anything else is.
  assert.deepEqual(pageErrors, []);
});
