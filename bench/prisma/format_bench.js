// Times the schema engine's own `format` of a schema file in-process, after
// the engine is loaded, RUNS times; prints the median in microseconds.
//
//   node format_bench.js MODULE_DIR FILE RUNS
'use strict';
const fs = require('fs');

const [moduleDir, file, runsText] = process.argv.slice(2);
const engine = require(moduleDir);
// The engine takes and gives the files of a schema as [path, text] pairs.
const files = JSON.stringify([['file:/schema.prisma', fs.readFileSync(file, 'utf8')]]);
const params = JSON.stringify({ textDocument: { uri: 'file:/schema.prisma' }, options: { tabSize: 2, insertSpaces: true } });
const runs = Number(runsText);
// One untimed call first, which also shows that the engine read the file list.
const formatted = JSON.parse(engine.format(files, params));
if (!Array.isArray(formatted) || formatted.length !== 1) throw new Error('format gave no file');
const micros = [];
for (let r = 0; r < runs; r++) {
  const start = process.hrtime.bigint();
  engine.format(files, params);
  micros.push(Number(process.hrtime.bigint() - start) / 1000);
}
micros.sort((a, b) => a - b);
process.stdout.write(`${Math.round(micros[Math.floor(runs / 2)])}\n`);
