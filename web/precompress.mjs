// Writes <file>.br and <file>.gz beside each named file of the bundle, at the
// strongest levels. The build does it once, so the server hands these out
// as they are instead of compressing on every request.
//
//   node precompress.mjs DIR FILE...
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const [dir, ...files] = process.argv.slice(2);
for (const name of files) {
  const path = join(dir, name);
  const data = readFileSync(path);
  const brotli = brotliCompressSync(data, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_TEXT,
      [constants.BROTLI_PARAM_SIZE_HINT]: data.length,
    },
  });
  writeFileSync(`${path}.br`, brotli);
  writeFileSync(`${path}.gz`, gzipSync(data, { level: 9 }));
}
