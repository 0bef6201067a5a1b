// What a big lifetime run costs the dashboard page in a real browser (Debian's chromium,
// headless): a station of 16 pixels, each with a history of 2,000 points and 10,000 live
// passes (the page's most), then one new pass at a time: its 16 messages read, the series
// extended and the plot redrawn. Prints the time of each redraw against one animation frame.
//
//   node bench/dashboard_cost.mjs [build/share/lumivar/dashboard] [passes=60]
//
// The page is opened from the file system: no broker is needed for what is measured here.

import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { browser } from '../tests/web/lab.mjs';

const dir = resolve(process.argv[2] ?? 'build/share/lumivar/dashboard');
const passes = Number(process.argv[3] ?? 60);
const PIXELS = 16;
const HISTORY = 2000;
const LIVE = 10000;

const chrome = await browser();
try {
  const page = await chrome.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(pathToFileURL(`${dir}/index.html`).href);
  const result = await page.evaluate(
    async ({ PIXELS, HISTORY, LIVE, passes }) => {
      const d = window.lumivarDashboard;
      const enc = new TextEncoder();
      const pixels = Array.from({ length: PIXELS }, (_, k) => k + 1);
      const send = (topic, o) => d.onMessage(topic, enc.encode(JSON.stringify(o)));
      send('lumivar/bench/status', { state: 'running', kind: 'lifetime', device: 'D', pixels, interval_s: 60, updated: new Date().toISOString() });
      location.hash = 'station=bench';
      await new Promise((r) => setTimeout(r, 50));
      // Passes a minute apart; the history covers the first HISTORY passes, the live ones follow.
      const pd = (p, pass) => 1e-5 * Math.exp(-pass / (20000 + 500 * p)) * (1 + 0.002 * Math.sin(pass));
      for (const p of pixels) {
        const t_s = [], ratio = [], v = [];
        for (let pass = 1; pass <= HISTORY; ++pass) {
          t_s.push(pass * 60);
          ratio.push(pd(p, pass) / pd(p, 1));
          v.push(4);
        }
        send(`lumivar/bench/lifetime/D/history/${p}`, { pixel: p, passes: HISTORY, pd0: pd(p, 1), t_s, ratio, v });
      }
      let pass = HISTORY;
      const onePass = () => {
        ++pass;
        for (const p of pixels) send(`lumivar/bench/lifetime/D/pixel/${p}`, { pass, t_s: pass * 60, v: 4, i_led: 0.005, i_pd: pd(p, pass) });
      };
      while (pass < HISTORY + LIVE) onePass();
      d.frame();
      const held = d.view.points();
      // One pass per animation frame: the time from the frame's start to the plot drawn.
      const times = [];
      const gaps = [];
      let last = 0;
      for (let k = 0; k < passes; ++k) {
        const start = await new Promise((r) => requestAnimationFrame(r));
        if (last) gaps.push(start - last);
        last = start;
        const t0 = performance.now();
        onePass();
        d.frame();
        // uPlot draws in a microtask queued by setData: this one runs after it.
        await new Promise((r) => queueMicrotask(r));
        times.push(performance.now() - t0);
      }
      return { held, times, gaps };
    },
    { PIXELS, HISTORY, LIVE, passes },
  );
  const sorted = [...result.times].sort((a, b) => a - b);
  const q = (f) => sorted[Math.min(sorted.length - 1, Math.floor(f * sorted.length))].toFixed(2);
  const frame = result.gaps.length ? [...result.gaps].sort((a, b) => a - b)[result.gaps.length >> 1] : NaN;
  const points = Object.values(result.held);
  console.log(`points held per pixel: ${Math.min(...points)}-${Math.max(...points)} (${points.length} pixels)`);
  console.log(`one new pass (16 messages) read and redrawn, ${sorted.length} passes: median ${q(0.5)} ms, 90 % ${q(0.9)} ms, max ${sorted[sorted.length - 1].toFixed(2)} ms`);
  console.log(`animation frame here: median ${frame.toFixed(2)} ms; passes over 16.7 ms: ${sorted.filter((t) => t > 16.7).length}`);
} finally {
  await chrome.close();
}
