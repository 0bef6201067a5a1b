// The page's readers of broker payloads, in Node: whatever bytes arrive, they never throw,
// keep within their bounds, and say what they left out. A seeded random corpus, so a failure
// repeats.

import assert from 'node:assert/strict';
import { MAX_HISTORY_POINTS, parseJson, readHistory, readIvlFigures, readLifetimeFigures, readPoint, readStatus } from '../../web/dashboard/src/payload.js';
import { LifetimeSeries, MAX_LIVE_POINTS, MAX_STATIONS, Stations, isStale } from '../../web/dashboard/src/store.js';
import { decodeName, encodeName, parseTopic } from '../../web/dashboard/src/topics.js';

let seed = 40;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const pick = (list) => list[Math.floor(random() * list.length)];

function randomValue(depth = 0) {
  switch (Math.floor(random() * (depth > 3 ? 5 : 8))) {
    case 0: return null;
    case 1: return random() * 1e6 - 5e5;
    case 2: return pick(['running', 'offline', '', '<script>', 'x'.repeat(5000), '\u0000\ud800']);
    case 3: return random() < 0.5;
    case 4: return Math.floor(random() * 100);
    case 5: return Array.from({ length: Math.floor(random() * 6) }, () => randomValue(depth + 1));
    default: {
      const o = {};
      for (const k of pick([['state', 'kind', 'ratio'], ['t_s', 'ratio', 'v', 'pd0'], ['rows', 'titles', 'pixels'], ['3', '__proto__', 'pixels']]))
        o[k] = randomValue(depth + 1);
      return o;
    }
  }
}

const readers = [readStatus, readHistory, readLifetimeFigures, readIvlFigures, readPoint];
const encoder = new TextEncoder();
for (let k = 0; k < 20000; ++k) {
  let bytes;
  if (k % 3 === 0) bytes = Uint8Array.from({ length: Math.floor(random() * 64) }, () => Math.floor(random() * 256));
  else {
    let text = JSON.stringify(randomValue());
    if (k % 7 === 0) text = text.slice(0, Math.floor(random() * text.length));
    bytes = encoder.encode(text);
  }
  const parsed = parseJson(bytes);
  assert.ok(parsed.value !== undefined || typeof parsed.problem === 'string');
  if (parsed.value) for (const read of readers) read(parsed.value);
}

// Size, type and shape limits.
assert.match(parseJson(new Uint8Array(256 * 1024 + 1)).problem, /larger than 256 KiB/);
assert.equal(parseJson(encoder.encode('not json')).problem, 'not JSON');
assert.equal(parseJson(encoder.encode('[1,2]')).problem, 'not a JSON object');
assert.equal(parseJson(Uint8Array.of(0xff, 0xfe)).problem, 'not UTF-8 text');
const long = readHistory({ t_s: Array.from({ length: 5000 }, (_, i) => i), ratio: Array.from({ length: 5001 }, () => 1) });
assert.equal(long.t.length, MAX_HISTORY_POINTS);
assert.equal(long.dropped, 3001);
assert.equal(readHistory({ t_s: [1, 0, 2], ratio: [1, 1, 1] }).dropped, 1, 'points out of time order');

// The live points per pixel stay bounded, behind a history.
const s = new LifetimeSeries();
s.setHistory(readHistory({ pd0: 2, passes: 2000, t_s: Array.from({ length: 2000 }, (_, i) => i), ratio: Array(2000).fill(1) }));
for (let pass = 2001; pass <= 2000 + MAX_LIVE_POINTS + 500; ++pass) assert.ok(s.addPass({ pass, t_s: pass, i_pd: 1 }));
assert.equal(s.length, MAX_HISTORY_POINTS + MAX_LIVE_POINTS);
assert.equal(s.y[s.length - 1], 50);
assert.equal(s.addPass({ pass: 5, t_s: 5, i_pd: 1 }), false, 'a repeat of a drawn pass');
// A newer history replaces the older one and keeps the live passes after it.
s.setHistory(readHistory({ pd0: 2, passes: 12400, t_s: [0, 12400], ratio: [1, 0.5] }));
assert.equal(s.historyLength, 2);
assert.equal(s.length, 2 + 100);

// A history republished while live passes came: its times are rounded to the millisecond, a
// live pass's are not, yet each pass is drawn once.
const r = new LifetimeSeries();
r.setHistory(readHistory({ pd0: 1, passes: 2, t_s: [0.6, 1.2], ratio: [1, 0.99] }));
for (const [pass, t] of [[3, 1.8004], [4, 2.4004], [5, 3.0004]]) r.addPass({ pass, t_s: t, i_pd: 0.98 });
r.setHistory(readHistory({ pd0: 1, passes: 4, t_s: [0.6, 1.2, 1.8, 2.4], ratio: [1, 0.99, 0.98, 0.98] }));
assert.deepEqual([r.length, r.lastPass, r.historyLength], [5, 5, 4]);

// L/L0 is against a pixel's first pass with a reading, as the station takes it: a page that
// saw every pass from the first draws the passes after first ones without a reading. A page
// that came in later cannot tell which pass that was, and waits for the history.
const blank = new LifetimeSeries();
assert.equal(blank.addPass({ pass: 1, t_s: 1 }), false, 'a pass without a reading');
assert.equal(blank.addPass({ pass: 2, t_s: 2 }), false);
assert.ok(blank.addPass({ pass: 3, t_s: 3, i_pd: 4 }));
assert.equal(blank.addPass({ pass: 4, t_s: 4 }), false);
assert.ok(blank.addPass({ pass: 5, t_s: 5, i_pd: 2 }));
assert.deepEqual([blank.y, blank.lastPass], [[100, 50], 5]);
const late = new LifetimeSeries();
assert.equal(late.addPass({ pass: 2, t_s: 2, i_pd: 4 }), false, 'no L0 yet');
const gap = new LifetimeSeries();
assert.equal(gap.addPass({ pass: 1, t_s: 1 }), false);
assert.equal(gap.addPass({ pass: 3, t_s: 3, i_pd: 4 }), false, 'pass 2 was missed: it may have had the reading');

// At most MAX_STATIONS stations; the last will keeps the station's run on screen.
const st = new Stations();
for (let k = 0; k < MAX_STATIONS + 5; ++k) st.setStatus(`s${k}`, `s${k}`, readStatus({ state: 'idle' }), 0);
assert.equal(st.byName.size, MAX_STATIONS);
assert.equal(st.refused, 5);
st.setStatus('s1', 's1', readStatus({ state: 'running', kind: 'lifetime', device: 'D' }), 0);
st.setStatus('s1', 's1', readStatus({ state: 'offline' }), 0);
assert.deepEqual([st.byName.get('s1').status.state, st.byName.get('s1').status.device], ['offline', 'D']);

// Stale as lumivar-cli monitor judges it: three passes, never under ten seconds.
const run = (o, ageS) => ({ status: readStatus({ state: 'running', updated: new Date(1e12 - ageS * 1000).toISOString(), ...o }) });
assert.equal(isStale(run({ kind: 'lifetime', interval_s: 60 }, 179), 1e12), false);
assert.equal(isStale(run({ kind: 'lifetime', interval_s: 60 }, 181), 1e12), true);
assert.equal(isStale(run({ kind: 'lifetime', interval_s: 1 }, 9), 1e12), false);
assert.equal(isStale(run({ kind: 'ivl' }, 61), 1e12), true);

// Topic names as the stations write them.
for (const name of ['rig/7', 'a+b#c%d', 'Ünïcode ✓', '\u0001x']) assert.equal(decodeName(encodeName(name)), name);
assert.equal(encodeName('rig/7'), 'rig%2F7');
assert.deepEqual(parseTopic('lumivar/a/lifetime/D/history/3'), { type: 'history', station: 'a', kind: 'lifetime', device: 'D', pixel: 3 });
assert.equal(parseTopic('lumivar/a/lifetime/D/pixel/x'), null);
assert.equal(parseTopic('other/a/status'), null);
console.log('PASS');
