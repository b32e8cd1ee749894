// `plivex mcp` driven by the official MCP client over its stdio transport:
// the tool and prompt lists, every tool with good and bad arguments and the
// prompts, in the fixture project, in a directory without plivex.yaml and in
// a project whose schemas do not load; and the end of the server on a signal (how
// quickly it ends is bench/mcp.sh's to measure).
//
// Environment: PLIVEX_BINARY (the built program), PLIVEX_SOURCE_DIR.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const binary = process.env.PLIVEX_BINARY;
const source = process.env.PLIVEX_SOURCE_DIR;
const fixtures = join(source, 'src/mcp/testdata');

const skillNames = ['complete', 'debug', 'execute', 'fix_docs', 'init', 'plan', 'quick', 'resume', 'status'];
const toolNames = [
  'plivex_guide',
  'plivex_list_schemas',
  'plivex_get_schema',
  'plivex_list_types',
  'plivex_validate',
  'plivex_domains_list',
  'plivex_domain',
  ...skillNames,
];

const unavailableHint =
  '\n\nRun this MCP server from a directory with `plivex.yaml`, or set the Codex MCP server `command`/`args` so it ' +
  'starts inside your Plivex project.';

const guideTopics = [
  'overview', 'schema-format', 'types', 'associations', 'compound', 'options', 'migrations', 'policies', 'api',
  'audit', 'config', 'codegen-typescript', 'codegen-go', 'best-practices',
];
const packs = readdirSync(join(source, 'assets/domains')).filter((name) => !name.startsWith('_')).sort();

// Answers pinned as text, so that they do not follow the embedded files.
const overviewPage = [
  '# plivex overview',
  '',
  'plivex is a schema-first code generator for database-backed projects, above all Laravel. You ' +
    'describe each model as one YAML file, a schema; plivex validates the schemas, records the generated ' +
    'state in a lock file, and writes migrations and other code from them.',
  '',
  '## Workflow',
  '',
  '1. Write or edit schema files under the schemas directory (`schemasDir`, default `./schemas`).',
  '2. `plivex validate`: every rule, every schema, all errors at once.',
  '3. `plivex generate`: migrations for what changed since the lock file, then the other outputs ' +
    '(`schemas.json`, TypeScript and Laravel classes, Go code, Prisma schema), then the lock.',
  '4. Run the migrations with your framework.',
  '',
  '## Commands',
  '',
  '`init`, `validate`, `diff`, `generate`, `list`, `add schema`, `add enum`, `add field`, `schema`, ' +
    '`export`, `reset`, `status`, `skills list`, `mcp`, `gui`, `version`.',
  '',
  '## Files',
  '',
  '- `plivex.yaml`: project configuration (topic `config`).',
  '- `schemas/**/*.yaml`: one schema per file; the file name is the schema name, a subdirectory is the group.',
  '- `.plivex/lock.json` and `.plivex/versions/`: generated state; never edit.',
  '',
  'Topics: `schema-format`, `types`, `associations`, `compound`, `options`, `migrations`, `policies`, ' +
    '`api`, `audit`, `config`, `codegen-typescript`, `codegen-go`, `best-practices`.',
].join('\n');

const guidePage = (topic) => readFileSync(join(source, 'assets/guide', `${topic}.md`), 'utf8').trim();
const packPage = (pack, page) => readFileSync(join(source, 'assets/domains', pack, `${page}.md`), 'utf8').trim();

async function withServer(cwd, body) {
  const transport = new StdioClientTransport({ command: binary, args: ['mcp'], cwd, env: process.env, stderr: 'pipe' });
  let stderr = '';
  transport.stderr.on('data', (chunk) => { stderr += chunk; });
  const client = new Client({ name: 'plivex-test', version: '1.0.0' });
  await client.connect(transport);
  try {
    await body(client, () => stderr);
  } finally {
    await client.close();
  }
  return stderr;
}

async function text(client, name, args) {
  const result = await client.callTool({ name, arguments: args });
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return { text: result.content[0].text, isError: result.isError === true };
}

async function refused(client, name, args, message) {
  await assert.rejects(client.callTool({ name, arguments: args }), (error) => {
    assert.equal(error.code, -32602);
    assert.equal(error.message, `MCP error -32602: ${message}`);
    return true;
  });
}

// The tools that need no project answer the same everywhere; without a
// project a few stand for all.
async function checkProjectFreeTools(client, all = true) {
  assert.deepEqual(await text(client, 'plivex_guide', { topic: 'types' }), { text: guidePage('types'), isError: false });
  assert.deepEqual(await text(client, 'plivex_guide', { topic: 'overview' }), { text: overviewPage, isError: false });
  const list = await text(client, 'plivex_domains_list', {});
  assert.ok(list.text.startsWith(`# Available Domain Knowledge Packs\n\n${packs.length} packs.`));
  assert.equal(list.text.match(/^## /gm).length, 25);
  const plan = await client.getPrompt({ name: 'plan' });
  assert.equal(plan.messages.length, 1);
  assert.equal(plan.messages[0].role, 'user');
  assert.ok(plan.messages[0].content.text.startsWith('<!-- plivex skill: plivex-plan -->\n'));
  assert.deepEqual(await text(client, 'plan', { ignored: true }), { text: plan.messages[0].content.text, isError: false });
  if (!all) return;
  const guide = await text(client, 'plivex_guide', {});
  assert.deepEqual(guide, { text: guideTopics.map(guidePage).join('\n\n'), isError: false });
  assert.ok(guide.text.startsWith(`${overviewPage}\n\n# Schema file format\n\n`));
  assert.deepEqual(await text(client, 'plivex_guide', { topic: 'Types' }),
    { text: `Unknown topic: Types. Available topics: ${guideTopics.join(', ')}`, isError: false });
  const chat = ['README', 'entities', 'patterns', 'failure-modes', 'ux'].map((page) => packPage('chat', page));
  const chatPack = await text(client, 'plivex_domain', { name: ' chat ' });
  assert.deepEqual(chatPack, { text: chat.join('\n\n'), isError: false });
  assert.ok(chatPack.text.startsWith('---\nname: chat\ndescription: In-app messaging between people - direct messages, '));
  assert.ok(chatPack.text.includes('\n- Voice and video calling: a real-time media specialist and a dedicated media ' +
    'stack.\n\n# In-App Chat and Messaging: canonical entities\n\nThe model is a Conversation '));
  assert.deepEqual(await text(client, 'plivex_domain', { name: 'shop' }),
    { text: `Unknown domain pack: "shop"\n\nAvailable packs: ${packs.join(', ')}`, isError: false });
  assert.deepEqual(await text(client, 'plivex_domain', {}), {
    text: "Provide either 'name' (exact pack name) or 'feature' (free-text description to fuzzy-match).\n\n" +
      `Available packs: ${packs.join(', ')}`,
    isError: false,
  });
  const matched = await text(client, 'plivex_domain', { feature: 'a task-management board for teams' });
  assert.match(matched.text, /^# Matched domain pack: task-management \(score: \d+\)\n\nMatched from feature description: "a task-management board for teams"\n\n---\n\n---\n/);
  const builtin = await text(client, 'plivex_list_types', { category: 'builtin', undeclared: 1 });
  assert.ok(builtin.text.startsWith('# Built-in Types\n\n| Type | Description |\n|------|-------------|\n| Association |'));
  await refused(client, 'plivex_guide', { topic: 3 }, 'Invalid params: argument "topic" must be of type string');
  await refused(client, 'plivex_domain', { feature: ['x'] }, 'Invalid params: argument "feature" must be of type string');
  await refused(client, 'plivex_list_types', { category: null },
    'Invalid params: argument "category" must be of type string');
  await refused(client, 'plivex_nosuch', {}, 'Unknown tool: plivex_nosuch');
}

async function checkUnavailable(client, loadError) {
  const unavailable = `Plivex project state is unavailable: ${loadError}${unavailableHint}`;
  assert.deepEqual(await text(client, 'plivex_list_schemas', {}), { text: unavailable, isError: false });
  assert.deepEqual(await text(client, 'plivex_validate', { yaml: 'kind: enum\n' }), { text: unavailable, isError: false });
  assert.deepEqual(await text(client, 'plivex_get_schema', { name: 'User' }), { text: unavailable, isError: true });
  const create = await client.getPrompt({ name: 'create_schema', arguments: { description: 'a shop' } });
  assert.deepEqual(create, {
    description: 'Create a new Plivex schema: a shop',
    messages: [{ role: 'user', content: { type: 'text', text: unavailable } }],
  });
  assert.deepEqual(await text(client, 'plivex_list_types', { category: 'compound' }), {
    text: '# Compound Types\n\nNo compound types registered. Enable them in plivex.yaml with `compoundTypes: [japan]`\n\n',
    isError: false,
  });
  await checkProjectFreeTools(client, false);
}

test('the fixture project: identity, lists and every tool', async () => {
  const stderr = await withServer(join(fixtures, 'project'), async (client) => {
    assert.deepEqual(client.getServerVersion(), { name: 'plivex', version: '5.9.8' });
    assert.deepEqual(client.getServerCapabilities(), { prompts: {}, tools: {} });

    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((tool) => tool.name), toolNames);
    assert.deepEqual(tools[2].inputSchema, {
      type: 'object',
      properties: { name: { type: 'string', description: 'Schema name in PascalCase (e.g. Post, Customer, PostStatus)' } },
      required: ['name'],
    });
    assert.deepEqual(tools[5].inputSchema, { type: 'object', properties: {} });
    assert.equal(tools[6].description,
      'Fetch a pre-built domain knowledge pack (baseline opinions, canonical entities, common patterns, production ' +
      'failure modes). Use BEFORE running web research when planning a feature in a common domain. Available packs: ' +
      `${packs.join(', ')}. Pass 'name' for an exact fetch, or 'feature' to fuzzy-match a free-text feature ` +
      'description against pack keywords.');
    const { prompts } = await client.listPrompts();
    assert.deepEqual(prompts.map((prompt) => prompt.name), ['create_schema', 'add_property', 'review_schema', ...skillNames]);
    assert.deepEqual(prompts[1].arguments, [
      { name: 'schema', description: 'Schema name in PascalCase (e.g. Product, User)', required: true },
      { name: 'description', description: "What property to add (e.g. 'email address field', 'relation to Category')",
        required: true },
    ]);
    assert.equal(prompts[3].arguments, undefined);
    assert.deepEqual(tools[7].inputSchema, { type: 'object', properties: {} });
    const fixDocs = await client.getPrompt({ name: 'fix_docs' });
    assert.equal(fixDocs.description, prompts.find((prompt) => prompt.name === 'fix_docs').description);
    assert.ok(fixDocs.messages[0].content.text.startsWith('<!-- plivex skill: plivex-fix-docs -->\n'));
    const review = await client.getPrompt({ name: 'review_schema', arguments: { schema: 'Post' } });
    assert.equal(review.description, 'Review schema: Post');
    assert.ok(review.messages[0].content.text.startsWith('Review the Plivex schema `Post` and suggest improvements.\n\n'));
    await client.ping();

    assert.deepEqual(await text(client, 'plivex_list_schemas', { package: 'project', group: 'blog' }), {
      text: '# Schemas (2)\n\n' +
        '| Name | Kind | Table | DisplayName | Group | Properties |\n' +
        '|------|------|-------|-------------|-------|------------|\n' +
        '| Post | object | blog_posts |  | blog | 4 |\n' +
        '| PostStatus | enum |  |  | blog | 0 |\n',
      isError: false,
    });
    assert.deepEqual(await text(client, 'plivex_list_schemas', { kind: 'extend' }),
      { text: 'No schemas found matching the filters.', isError: false });
    const user = await text(client, 'plivex_get_schema', { name: 'user' });
    assert.equal(user.isError, false);
    assert.ok(user.text.startsWith('# Schema: User\n\n- **Kind**: object\n- **Connection**: default\n' +
      '- **DisplayName**: User\n- **Table**: users\n- **File**: User.yaml\n\n## YAML Definition\n\n```yaml\n'));
    assert.ok(user.text.includes('### homeAddress (type: JapaneseAddress)\n- `home_address_postal_code` VARCHAR(8)\n'));
    assert.ok(user.text.endsWith('- **forbid** [delete]: Nobody deletes users\n\n'));
    assert.deepEqual(await text(client, 'plivex_get_schema', { name: 'Nope' }), {
      text: 'schema "Nope" not found. Available schemas: Empty, Post, PostStatus, Session, User',
      isError: true,
    });
    assert.deepEqual(await text(client, 'plivex_get_schema', { name: '' }), { text: 'name is required', isError: true });
    await refused(client, 'plivex_get_schema', {}, 'Invalid params: missing required argument "name"');
    await refused(client, 'plivex_get_schema', { name: 5 }, 'Invalid params: argument "name" must be of type string');
    await refused(client, 'plivex_list_schemas', { kind: 1 }, 'Invalid params: argument "kind" must be of type string');

    const simple = await text(client, 'plivex_list_types', { category: 'simple' });
    assert.equal(simple.text, '# Simple Custom Types\n\n| Type | Maps To | SQL Length |\n|------|---------|------------|\n' +
      '| JapanesePhone | String | 15 |\n| JapanesePostalCode | String | 8 |\n\n');
    assert.deepEqual(await text(client, 'plivex_list_types', { category: 'Builtin' }), { text: '', isError: false });

    const post = 'properties:\n  owner:\n    type: Association\n    relation: ManyToOne\n    target: User\n';
    assert.deepEqual(await text(client, 'plivex_validate', { yaml: post }),
      { text: "Schema 'Untitled' is valid.\n\n- Kind: object\n- Properties: 1\n", isError: false });
    assert.deepEqual(await text(client, 'plivex_validate', { yaml: 'kind: enum\nvalues: [a, b, c]\n', schemaName: 'Level' }),
      { text: "Schema 'Level' is valid.\n\n- Kind: enum\n- Values: 3\n", isError: false });
    assert.deepEqual(await text(client, 'plivex_validate', { yaml: 'properties:\n  x:\n    type: Nope\n', schemaName: 'Bad' }),
      { text: 'Validation failed with 1 error(s):\n\n- [Bad.x] unknown type "Nope"\n', isError: false });
    assert.deepEqual(await text(client, 'plivex_validate', { yaml: '' }),
      { text: "Error: 'yaml' parameter is required.", isError: false });
    assert.deepEqual(await text(client, 'plivex_validate', { yaml: 'a: [' }).then((r) => r.text.startsWith('YAML parse error: ')), true);
    await refused(client, 'plivex_validate', { schemaName: 'X' }, 'Invalid params: missing required argument "yaml"');
    // Validations change nothing that later answers read.
    await Promise.all([1, 2, 3].map(() => text(client, 'plivex_validate', { yaml: post, schemaName: 'User' })));
    assert.deepEqual(await text(client, 'plivex_get_schema', { name: 'user' }), user);

    await checkProjectFreeTools(client);
  });
  assert.equal(stderr, '');
});

test('plivex_get_schema shows the whole definition as loaded: properties in file order, policies', async () => {
  await withServer(join(fixtures, 'project'), async (client) => {
    const yamlBlock = async (name) => {
      const answer = await text(client, 'plivex_get_schema', { name });
      assert.equal(answer.isError, false);
      const match = answer.text.match(/\n## YAML Definition\n\n```yaml\n([^]*?)```\n\n/);
      assert.ok(match, answer.text);
      return match[1];
    };
    assert.equal(await yamlBlock('User'),
      'displayName:\n  en: User\n  ja: ユーザー\noptions:\n  authenticatable: true\n' +
      'properties:\n  email:\n    type: Email\n    unique: true\n' +
      '  homeAddress:\n    type: JapaneseAddress\n    nullable: true\n' +
      'policies:\n- permit:\n  - view\n  - list\n- forbid:\n  - delete\n  desc: Nobody deletes users\n');
    // The partial PostExtra is merged in; the group comes from the directory.
    assert.equal(await yamlBlock('Post'),
      'group: blog\noptions:\n  tableName: blog_posts\n' +
      'properties:\n  title:\n    type: String\n' +
      '  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n' +
      '  status:\n    type: EnumRef\n    enum: PostStatus\n' +
      '  subtitle:\n    type: String\n    nullable: true\n');
    assert.equal(await yamlBlock('Empty'), 'kind: enum\n');
  });
});

test('plivex_validate writes the searchable advisory to standard error, never to standard output', async () => {
  const advisory = '  ⚠ [Untitled.body] \'searchable\' on "LongText" type may cause slow LIKE queries — ' +
    'consider fulltext index or Scout\n';
  const stderr = await withServer(join(fixtures, 'project'), async (client, stderrSoFar) => {
    const yaml = 'properties:\n  body:\n    type: LongText\n    searchable: true\n';
    assert.deepEqual(await text(client, 'plivex_validate', { yaml }),
      { text: "Schema 'Untitled' is valid.\n\n- Kind: object\n- Properties: 1\n", isError: false });
    // The line is written before the answer, but the two pipes are read
    // apart.
    for (let i = 0; i < 200 && !stderrSoFar().includes(advisory); i++) {
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    // Still a working protocol stream after it.
    await client.ping();
  });
  assert.equal(stderr, advisory);
});

test('the schema prompts answer without their arguments, which read as empty texts', async () => {
  await withServer(join(fixtures, 'project'), async (client) => {
    const cases = [
      { name: 'create_schema', description: 'Create a new Plivex schema: ',
        start: 'Create an Plivex YAML schema for: \n\n## Project Context\n\n' },
      { name: 'add_property', arguments: { schema: 'Post' }, description: 'Add property to Post: ',
        start: 'Add a property to schema `Post`: \n\n## Current Schema\n\n- File: `blog/Post.yaml`\n' },
      { name: 'add_property', arguments: {}, description: 'Add property to : ',
        start: 'Add a property to schema ``: \n\n**Warning**: Schema `` not found in project. Available schemas:\n' },
      { name: 'review_schema', description: 'Review schema: ',
        start: 'Review the Plivex schema `` and suggest improvements.\n\n**Error**: Schema `` not found. ' +
          'Available schemas:\n' },
    ];
    for (const { name, arguments: args, description, start } of cases) {
      const answer = await client.getPrompt({ name, arguments: args });
      assert.equal(answer.description, description, name);
      assert.equal(answer.messages.length, 1);
      assert.equal(answer.messages[0].role, 'user');
      assert.ok(answer.messages[0].content.text.startsWith(start), `${name}: ${answer.messages[0].content.text.slice(0, 200)}`);
    }
  });
});

test('a directory without plivex.yaml: the project tools carry the load error', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'plivex-mcp-'));
  try {
    const stderr = await withServer(dir, async (client) => {
      await checkUnavailable(client,
        `loading config: reading config file: open ${join(dir, 'plivex.yaml')}: no such file or directory`);
    });
    assert.equal(stderr, '');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a project whose schema does not load: the project tools carry the load error', async () => {
  await withServer(join(fixtures, 'broken'), async (client) => {
    await checkUnavailable(client, 'loading schemas: loading main schemas: loading schema ' +
      `${join(fixtures, 'broken/schemas/Bad.yaml')}: parsing YAML: property "name": line 4: unknown field "colour" ` +
      'in PropertyDefinition');
  });
});

test('an interrupt or terminate signal ends the server with status 0', async () => {
  for (const signal of ['SIGTERM', 'SIGINT']) {
    const child = spawn(binary, ['mcp'], { cwd: join(fixtures, 'project'), stdio: ['pipe', 'pipe', 'pipe'] });
    const answered = new Promise((resolve) => child.stdout.once('data', resolve));
    child.stdin.write('{"jsonrpc":"2.0","id":1,"method":"ping"}\n');
    assert.equal(String(await answered), '{"jsonrpc":"2.0","id":1,"result":{}}\n');
    const exited = new Promise((resolve) => child.once('exit', (code, by) => resolve({ code, by })));
    child.kill(signal);
    assert.deepEqual(await exited, { code: 0, by: null });
  }
});
