// A stand-in for the external code generator, for the end-to-end tests. It
// records how it was started (arguments, working directory, the variables
// the tests mark) as one JSON line appended to $STANDIN_RECORD, after
// reading the two inputs it is handed: the synthetic configuration (a small
// block-YAML reader below; anything it cannot read ends the run with an
// error) and the filtered schemas.json (JSON.parse). Switches:
//   STANDIN_PRINT=1        one line on standard output and one on standard error
//   STANDIN_FAIL_MATCH=x   exit with status 3 when the configuration text holds x
//   STANDIN_EXIT=n         exit with status n
//   STANDIN_WAIT=path      create path, then wait 30 s (for interrupt tests)
//   STANDIN_OUTPUT=1       write <modelsPath or rootPath>/standin.out
'use strict';
const fs = require('fs');
const path = require('path');

function parseYaml(text) {
  const lines = text.split('\n').filter((l) => l.trim() !== '' && !l.trim().startsWith('#'));
  let i = 0;
  const indentOf = (l) => l.length - l.trimStart().length;
  const isItem = (l) => l.trimStart() === '-' || l.trimStart().startsWith('- ');
  const entry = /^("(?:[^"\\]|\\.)*"|[^:"'\s][^:]*):(?: (.*))?$/;

  function scalar(s) {
    s = s.trim();
    if (s.startsWith('"')) return JSON.parse(s);
    if (s.startsWith("'")) return s.slice(1, -1).replace(/''/g, "'");
    if (s === 'true') return true;
    if (s === 'false') return false;
    if (s === '' || s === 'null' || s === '~') return null;
    if (s === '[]') return [];
    if (s === '{}') return {};
    if (/^-?\d+$/.test(s)) return Number(s);
    if (/^[\[{&*!|>%@`]/.test(s)) throw new Error('unsupported scalar: ' + s);
    return s;
  }

  function block(indent) {
    indent = indentOf(lines[i]);
    if (isItem(lines[i])) {
      const list = [];
      while (i < lines.length && indentOf(lines[i]) === indent && isItem(lines[i])) {
        const rest = lines[i].trimStart().slice(1).trimStart();
        if (rest === '') {
          i++;
          list.push(block(indent + 1));
        } else if (entry.test(rest)) {
          lines[i] = ' '.repeat(indent + 2) + rest;
          list.push(block(indent + 2));
        } else {
          i++;
          list.push(scalar(rest));
        }
      }
      return list;
    }
    const map = {};
    while (i < lines.length && indentOf(lines[i]) === indent && !isItem(lines[i])) {
      const m = entry.exec(lines[i].trim());
      if (!m) throw new Error('not a mapping entry: ' + JSON.stringify(lines[i]));
      const key = m[1].startsWith('"') ? JSON.parse(m[1]) : m[1];
      if (Object.prototype.hasOwnProperty.call(map, key)) throw new Error('duplicate key: ' + key);
      i++;
      if (m[2] !== undefined && m[2].trim() !== '') {
        map[key] = scalar(m[2]);
      } else if (i < lines.length && (indentOf(lines[i]) > indent || (indentOf(lines[i]) === indent && isItem(lines[i])))) {
        map[key] = block(indent);
      } else {
        map[key] = null;
      }
    }
    return map;
  }

  if (lines.length === 0) throw new Error('empty configuration');
  const document = block(0);
  if (i < lines.length) throw new Error('cannot read line: ' + JSON.stringify(lines[i]));
  return document;
}

const args = process.argv.slice(2);
const option = (name) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : undefined;
};

const record = {
  script: process.argv[1],
  args,
  cwd: process.cwd(),
  mark: process.env.STANDIN_MARK || null,
};
const configPath = option('--config');
let configText = '';
if (configPath !== undefined) {
  configText = fs.readFileSync(configPath, 'utf8');
  record.config = parseYaml(configText);
}
const inputPath = option('--input');
if (inputPath !== undefined) {
  const document = JSON.parse(fs.readFileSync(inputPath, 'utf8'));
  record.inputKeys = Object.keys(document);
  record.schemas = Object.keys(document.schemas);
}
fs.appendFileSync(process.env.STANDIN_RECORD, JSON.stringify(record) + '\n');

if (process.env.STANDIN_PRINT) {
  process.stdout.write('stand-in output\n');
  process.stderr.write('stand-in complaint\n');
}
if (process.env.STANDIN_OUTPUT && record.config) {
  const codegen = record.config.codegen;
  const target = codegen.typescript ? codegen.typescript.modelsPath : codegen.laravel.rootPath || '.';
  fs.mkdirSync(target, { recursive: true });
  fs.writeFileSync(path.join(target, 'standin.out'), 'generated\n');
}
if (process.env.STANDIN_FAIL_MATCH && configText.includes(process.env.STANDIN_FAIL_MATCH)) {
  process.stderr.write('stand-in failed on purpose\n');
  process.exit(3);
}
if (process.env.STANDIN_WAIT) {
  fs.writeFileSync(process.env.STANDIN_WAIT, '');
  setTimeout(() => {}, 30000);
} else {
  process.exit(Number(process.env.STANDIN_EXIT || 0));
}
