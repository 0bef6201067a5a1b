// Bundles the page's modules with npm's mqtt and uplot into one classic script and copies the
// page beside it, with the libraries' licences (NOTICES.txt): node build.mjs OUTDIR
import { build } from 'esbuild';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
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
const packageDir = (name) => dirname(require.resolve(`${name}/package.json`));
for (const [from, name] of [
  [join(here, 'index.html'), 'index.html'],
  [join(here, 'dashboard.css'), 'dashboard.css'],
  [join(packageDir('uplot'), 'dist', 'uPlot.min.css'), 'uPlot.min.css'],
])
  copyFileSync(from, join(out, name));
writeFileSync(
  join(out, 'NOTICES.txt'),
  [['uPlot', 'uplot', 'LICENSE'], ['MQTT.js', 'mqtt', 'LICENSE.md']]
    .map(([title, name, file]) => `${title} (bundled in dashboard.js)\n\n${readFileSync(join(packageDir(name), file), 'utf8')}`)
    .join('\n\n'),
);
