// Validates Prisma schema files offline with the schema engine's own
// validator. Usage: node validate.js <module dir> <file>...
// Prints one block per file the engine refuses and exits with 1 when there
// is any.
'use strict';
const fs = require('fs');

const [moduleDir, ...files] = process.argv.slice(2);
const engine = require(moduleDir);
let failed = 0;
for (const file of files) {
  const prismaSchema = fs.readFileSync(file, 'utf8');
  try {
    engine.validate(JSON.stringify({ prismaSchema, noColor: true }));
  } catch (error) {
    failed++;
    let message = String(error && error.message ? error.message : error);
    try {
      message = JSON.parse(message).message;
    } catch (_) {
      // not the engine's JSON form: print it as it came
    }
    process.stdout.write(`${file}:\n${message}\n`);
  }
}
process.exit(failed ? 1 : 0);
