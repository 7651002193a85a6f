// Builds the front-end into one flat folder: node build.mjs <outdir>
import { build } from 'esbuild';
import { copyFile, mkdir } from 'node:fs/promises';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const outdir = process.argv[2];
if (!outdir) {
  console.error('Usage: node web/build.mjs <outdir>');
  process.exit(1);
}
const target = resolve(process.cwd(), outdir);
await mkdir(target, { recursive: true });
await build({
  entryPoints: [join(here, 'src', 'main.js')],
  bundle: true,
  minify: true,
  format: 'iife',
  target: ['chrome110', 'edge110'],
  outfile: join(target, 'app.js'),
  legalComments: 'eof',
  logLevel: 'warning',
});
for (const file of ['index.html', 'app.css', 'favicon.svg']) {
  await copyFile(join(here, 'src', file), join(target, file));
}
console.log(`Front-end built into ${target}`);
