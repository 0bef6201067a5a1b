// Readers of what a broker hands the page. Anything may arrive there: a payload that is not
// JSON, one of megabytes, a field of the wrong type. Each reader takes what it can, bounds it,
// and says what it left out, so the page stays responsive and tells the user.

export const MAX_PAYLOAD_BYTES = 256 * 1024;
export const MAX_HISTORY_POINTS = 2000;
const MAX_TEXT = 2000;
const MAX_PIXELS = 1000;

// {value} or {problem}.
export function parseJson(bytes) {
  const size = bytes.length ?? bytes.byteLength ?? 0;
  if (size > MAX_PAYLOAD_BYTES)
    return { problem: `larger than 256 KiB (${Math.round(size / 1024)} KiB)` };
  let text;
  try {
    text = typeof bytes === 'string' ? bytes : new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return { problem: 'not UTF-8 text' };
  }
  try {
    const value = JSON.parse(text);
    if (value === null || typeof value !== 'object' || Array.isArray(value))
      return { problem: 'not a JSON object' };
    return { value };
  } catch {
    return { problem: 'not JSON' };
  }
}

function text(v, limit = MAX_TEXT) {
  if (typeof v !== 'string') return undefined;
  return v.length > limit ? v.slice(0, limit) + '…' : v;
}

function num(v) {
  return typeof v === 'number' && Number.isFinite(v) ? v : undefined;
}

function time(v) {
  if (typeof v !== 'string') return undefined;
  const t = Date.parse(v);
  return Number.isFinite(t) ? t : undefined;
}

// A station's status; unknown or ill-typed fields are left out.
export function readStatus(o) {
  const s = {
    state: text(o.state, 40),
    kind: text(o.kind, 40),
    device: text(o.device, 200),
    started: time(o.started),
    pass: num(o.pass),
    elapsed_s: num(o.elapsed_s),
    duration_s: num(o.duration_s),
    interval_s: num(o.interval_s),
    message: text(o.message),
    dropped: num(o.dropped),
    updated: time(o.updated),
    pixels: [],
    ratio: new Map(),
  };
  if (Array.isArray(o.pixels))
    for (const p of o.pixels.slice(0, MAX_PIXELS)) if (Number.isInteger(p)) s.pixels.push(p);
  if (o.ratio && typeof o.ratio === 'object' && !Array.isArray(o.ratio)) {
    for (const [k, v] of Object.entries(o.ratio).slice(0, MAX_PIXELS)) {
      const p = Number(k);
      if (Number.isInteger(p) && num(v) !== undefined) s.ratio.set(p, v);
    }
  }
  return s;
}

// One pixel's curve so far: {pixel, passes, pd0, t[], r[], v[], dropped}.
export function readHistory(o) {
  const t = Array.isArray(o.t_s) ? o.t_s : [];
  const r = Array.isArray(o.ratio) ? o.ratio : [];
  const v = Array.isArray(o.v) ? o.v : [];
  let n = Math.min(t.length, r.length);
  let dropped = Math.max(t.length, r.length) - n;
  const start = Math.max(0, n - MAX_HISTORY_POINTS);
  dropped += start;
  const h = { pixel: num(o.pixel), passes: num(o.passes), pd0: num(o.pd0), t: [], r: [], v: [], dropped };
  let last = -Infinity;
  for (let k = start; k < n; ++k) {
    const tk = num(t[k]);
    const rk = num(r[k]);
    // Points out of time order would draw a scribble; they are dropped.
    if (tk === undefined || rk === undefined || tk < last) {
      ++h.dropped;
      continue;
    }
    last = tk;
    h.t.push(tk);
    h.r.push(rk);
    h.v.push(num(v[k]) ?? null);
  }
  return h;
}

// One lifetime pass of a pixel or one sweep step.
export function readPoint(o) {
  return {
    pass: num(o.pass),
    k: num(o.k),
    t_s: num(o.t_s),
    v: num(o.v),
    i_led: num(o.i_led),
    i_pd: num(o.i_pd),
  };
}

// The lifetime table: rows of {label, passes, hours, ratio, lt{}, projected{}, fit}.
export function readLifetimeFigures(o) {
  const rows = [];
  for (const row of Array.isArray(o.rows) ? o.rows.slice(0, MAX_PIXELS) : []) {
    if (!row || typeof row !== 'object') continue;
    const levels = (x) => {
      const out = {};
      if (x && typeof x === 'object') for (const l of [95, 90, 80, 70, 50]) out[l] = num(x[String(l)]);
      return out;
    };
    rows.push({
      label: text(row.file, 200) ?? '',
      passes: num(row.passes),
      hours: num(row.hours),
      ratio: num(row.ratio),
      lt: levels(row.lt),
      projected: levels(row.projected),
      fit: row.fit && typeof row.fit === 'object' ? { tau_h: num(row.fit.tau_h), beta: num(row.fit.beta) } : null,
    });
  }
  return { rows, updated: time(o.updated) };
}

// The sweep figures: {titles[], pixels: Map(pixel -> values[])}.
export function readIvlFigures(o) {
  const titles = Array.isArray(o.titles) ? o.titles.slice(0, 50).map((t) => text(t, 100) ?? '') : [];
  const pixels = new Map();
  if (o.pixels && typeof o.pixels === 'object' && !Array.isArray(o.pixels)) {
    for (const [k, values] of Object.entries(o.pixels).slice(0, MAX_PIXELS)) {
      const p = Number(k);
      if (!Number.isInteger(p) || !Array.isArray(values)) continue;
      pixels.set(p, titles.map((_, i) => num(values[i]) ?? null));
    }
  }
  return { titles, pixels, calibrated: o.calibrated === true, updated: time(o.updated) };
}
