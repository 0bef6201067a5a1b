// Bundles the page's modules with npm's mqtt and uplot into one classic script and copies the
// page beside it: node build.mjs OUTDIR
import { build } from 'esbuild';
import { copyFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2];
if (!out) {
  console.error('usage: node build.mjs OUTDIR');
  process.exit(2);
}
mkdirSync(out, { recursive: true });
await build({
  entryPoints: [join(here, 'src', 'main.js')],
  bundle: true,
  format: 'iife',
  platform: 'browser',
  target: 'es2020',
  minify: true,
  legalComments: 'linked',
  logLevel: 'warning',
  outfile: join(out, 'dashboard.js'),
});
const require = createRequire(import.meta.url);
const uplotCss = join(dirname(require.resolve('uplot/package.json')), 'dist', 'uPlot.min.css');
for (const [from, name] of [
  [join(here, 'index.html'), 'index.html'],
  [join(here, 'dashboard.css'), 'dashboard.css'],
  [uplotCss, 'uPlot.min.css'],
])
  copyFileSync(from, join(out, name));
