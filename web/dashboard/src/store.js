// What the page knows: every station's status, and the curves of the station on screen.
// Bounded: at most MAX_STATIONS stations and, per pixel, MAX_HISTORY_POINTS points of history
// plus MAX_LIVE_POINTS live points (the oldest live points go first).

import { MAX_HISTORY_POINTS } from './payload.js';

export const MAX_STATIONS = 1000;
export const MAX_LIVE_POINTS = 10000;
// As lumivar-cli monitor judges it: a sweep step never takes a minute; a lifetime station is
// stale after three passes without a word; clocks of two computers differ a little.
const IVL_STALE_S = 60;
const LEAST_STALE_S = 10;

export class Stations {
  constructor() {
    this.byName = new Map(); // topic level -> {level, name, status, problem, received}
    this.refused = 0; // stations past MAX_STATIONS
  }

  // Returns false when the station was not kept (too many).
  setStatus(level, name, status, now) {
    let st = this.byName.get(level);
    if (!st) {
      if (this.byName.size >= MAX_STATIONS) {
        ++this.refused;
        return false;
      }
      st = { level, name, status: null, problem: null, received: now };
      this.byName.set(level, st);
    }
    // The last will says only {"state":"offline"}: the station's run stays on screen.
    if (st.status && status.state === 'offline' && !status.kind) {
      st.status = { ...st.status, state: 'offline', updated: status.updated ?? st.status.updated };
    } else {
      st.status = status;
    }
    st.problem = null;
    st.received = now;
    return true;
  }

  setProblem(level, name, problem, now) {
    const st = this.byName.get(level);
    if (st) {
      st.problem = problem;
      st.received = now;
      return true;
    }
    if (this.byName.size >= MAX_STATIONS) {
      ++this.refused;
      return false;
    }
    this.byName.set(level, { level, name, status: null, problem, received: now });
    return true;
  }

  remove(level) {
    this.byName.delete(level);
  }

  counts() {
    const c = { running: 0, failed: 0, offline: 0 };
    for (const st of this.byName.values()) {
      const state = st.status?.state;
      if (state in c) ++c[state];
    }
    return c;
  }
}

export function ageSeconds(st, now) {
  const t = st.status?.updated;
  return t === undefined ? undefined : (now - t) / 1000;
}

export function isStale(st, now) {
  const s = st.status;
  const age = ageSeconds(st, now);
  if (!s || s.state !== 'running' || age === undefined) return false;
  let limit = IVL_STALE_S;
  if (s.kind === 'lifetime') {
    let period = s.interval_s ?? 0;
    if (s.pass > 0 && s.elapsed_s !== undefined) period = Math.max(period, s.elapsed_s / s.pass);
    limit = Math.max(3 * period, LEAST_STALE_S);
  }
  return age > limit;
}

export function worstRatio(status) {
  let worst;
  for (const r of status?.ratio?.values() ?? []) if (worst === undefined || r < worst) worst = r;
  return worst;
}

// One pixel's lifetime curve: the history the station published, then the live passes.
// x in hours, y in % of L0, kept in plain arrays the plot reads directly.
export class LifetimeSeries {
  constructor() {
    this.x = [];
    this.y = [];
    this.historyLength = 0;
    this.pd0 = undefined;
    this.blankPasses = undefined; // passes from the first seen without a reading, before L0
    this.lastPass = 0;
    this.livePasses = []; // the pass number of each live point
    this.dropped = 0;
  }

  setHistory(h) {
    if (h.pd0 !== undefined) this.pd0 = h.pd0;
    // Live passes after the history's last pass stay; the others are in it. Told by the pass
    // number: the history's times are rounded, a live pass's are not.
    const end = h.t.length ? h.t[h.t.length - 1] / 3600 : -Infinity;
    const after = (k) => (h.passes !== undefined && this.livePasses[k] !== undefined ? this.livePasses[k] > h.passes : this.x[this.historyLength + k] > end);
    const liveX = [];
    const liveY = [];
    const livePasses = [];
    for (let k = 0; k < this.livePasses.length; ++k) {
      if (!after(k)) continue;
      liveX.push(this.x[this.historyLength + k]);
      liveY.push(this.y[this.historyLength + k]);
      livePasses.push(this.livePasses[k]);
    }
    const n = Math.min(h.t.length, MAX_HISTORY_POINTS);
    const from = h.t.length - n;
    this.x = new Array(n);
    this.y = new Array(n);
    for (let i = 0; i < n; ++i) {
      this.x[i] = h.t[from + i] / 3600;
      this.y[i] = h.r[from + i] * 100;
    }
    this.historyLength = n;
    this.x.push(...liveX);
    this.y.push(...liveY);
    this.livePasses = livePasses;
    if (h.passes !== undefined) this.lastPass = Math.max(this.lastPass, h.passes);
  }

  // A live pass; false when it adds nothing (no L0 yet, a repeat, out of order).
  addPass(p) {
    if (p.t_s === undefined) return false;
    if (p.pass === 1) {
      this.pd0 = undefined;
      this.blankPasses = 0;
    }
    if (this.pd0 === undefined) {
      // L0 is the first pass with a reading, as the station takes it: known here only when
      // every pass before it was seen without one, else from the history when it comes.
      if (p.pass === undefined || p.pass !== (this.blankPasses ?? -1) + 1) return false;
      if (p.i_pd === undefined) {
        this.blankPasses = p.pass;
        return false;
      }
      this.pd0 = p.i_pd;
    }
    if (p.i_pd === undefined || !this.pd0) return false;
    const x = p.t_s / 3600;
    if (this.x.length && x <= this.x[this.x.length - 1]) return false;
    this.x.push(x);
    this.y.push((p.i_pd / this.pd0) * 100);
    this.livePasses.push(p.pass);
    if (p.pass !== undefined) this.lastPass = p.pass;
    const live = this.x.length - this.historyLength;
    if (live > MAX_LIVE_POINTS) {
      const cut = live - MAX_LIVE_POINTS;
      this.x.splice(this.historyLength, cut);
      this.y.splice(this.historyLength, cut);
      this.livePasses.splice(0, cut);
      this.dropped += cut;
    }
    return true;
  }

  get length() {
    return this.x.length;
  }
}

// One pixel's sweep as it arrives: voltage, |I_LED| and |I_PD| (a log axis shows decades).
export class SweepSeries {
  constructor() {
    this.v = [];
    this.iled = [];
    this.ipd = [];
    this.lastK = 0;
  }

  addStep(p) {
    if (p.v === undefined) return false;
    // A step numbered 1 again is a new sweep of the pixel.
    if (p.k !== undefined && p.k <= this.lastK) {
      this.v = [];
      this.iled = [];
      this.ipd = [];
    }
    if (this.v.length >= MAX_HISTORY_POINTS + MAX_LIVE_POINTS) return false;
    this.lastK = p.k ?? this.lastK + 1;
    const abs = (i) => (i === undefined || i === 0 ? null : Math.abs(i));
    this.v.push(p.v);
    this.iled.push(abs(p.i_led));
    this.ipd.push(abs(p.i_pd));
    return true;
  }
}
