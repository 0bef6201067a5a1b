// One station's view: its status, the live plots, and the figures it publishes.

import { clock, el, fixed, hours, short } from './format.js';
import { colour, fitWidth, lifetimePlot, sweepPlot } from './plots.js';
import { LifetimeSeries, SweepSeries, worstRatio } from './store.js';
import { encodeName } from './topics.js';
import { readHistory, readIvlFigures, readLifetimeFigures, readPoint } from './payload.js';

export class StationView {
  constructor(root, note) {
    this.root = root;
    this.note = note; // (reason, detail) -> shown in the page's notes
    this.level = null;
    this.topic = null;
    this.series = new Map(); // pixel -> series
    this.plots = [];
    this.dirty = false;
    this.figures = null;
  }

  // The subscription the view needs for `st`, or null.
  open(st) {
    this.close();
    this.level = st.level;
    this.station = st;
    const s = st.status ?? {};
    this.kind = s.kind === 'ivl' ? 'ivl' : 'lifetime';
    this.device = s.device ?? '';
    this.topic = `lumivar/${st.level}/${this.kind}/${encodeName(this.device)}/#`;
    this.build(s);
    return this.topic;
  }

  close() {
    for (const p of this.plots) {
      p.observer.disconnect();
      p.plot.destroy();
    }
    this.plots = [];
    this.series = new Map();
    this.level = null;
    this.topic = null;
    this.figures = null;
    this.root.replaceChildren();
  }

  build(s) {
    this.title = el('h2', { text: this.station.name });
    this.summary = el('p', { class: 'summary' });
    this.legend = el('ul', { class: 'legend', 'aria-label': 'Pixels' });
    this.figureBox = el('div', { class: 'figures' }, el('p', { class: 'muted', text: 'No figures published yet.' }));
    const plots = el('div', { class: 'plots' });
    this.root.replaceChildren(this.title, this.summary, plots, this.legend, el('h3', { text: 'Figures' }), this.figureBox);
    const pixels = s.pixels?.length ? s.pixels : [];
    this.pixelOrder = [...pixels];
    const labels = pixels.map((p) => `Pixel ${p}`);
    if (this.kind === 'lifetime') {
      for (const p of pixels) this.series.set(p, new LifetimeSeries());
      this.addPlot(plots, (box) => lifetimePlot(box, labels), 'lifetime');
    } else {
      for (const p of pixels) this.series.set(p, new SweepSeries());
      this.addPlot(plots, (box) => sweepPlot(box, labels, '|I LED| (A)'), 'iled');
      this.addPlot(plots, (box) => sweepPlot(box, labels, '|I PD| (A)'), 'ipd');
      // A broker keeps no steps: a sweep that ended before the page opened has only its figures.
      plots.after(el('p', { class: 'muted', text: 'The curves are drawn as the steps arrive; the figures of each swept pixel stay published.' }));
    }
    this.legend.replaceChildren(
      ...pixels.map((p, k) => el('li', {}, el('span', { class: 'swatch', style: `background:${colour(k)}` }), `Pixel ${p}`)),
    );
    this.updateStatus(this.station);
  }

  addPlot(parent, make, what) {
    const box = el('div', { class: 'plot', 'data-plot': what });
    parent.append(box);
    const plot = make(box);
    this.plots.push({ plot, what, observer: fitWidth(plot, box) });
  }

  updateStatus(st) {
    if (st.level !== this.level) return;
    this.station = st;
    const s = st.status ?? {};
    const parts = [`${s.state ?? '?'} · ${s.kind ?? '-'} · ${s.device ?? '-'}`];
    if (s.elapsed_s !== undefined) parts.push(clock(s.elapsed_s) + (s.duration_s !== undefined ? ' / ' + clock(s.duration_s) : ''));
    if (s.pass !== undefined) parts.push(`pass ${s.pass}`);
    const worst = worstRatio(s);
    if (worst !== undefined) parts.push(`worst L/L0 ${fixed(worst, 3)}`);
    if (s.message) parts.push(s.message);
    this.summary.textContent = parts.join(' · ');
  }

  // A message under the view's topic; true when the plots need a redraw.
  handle(t, json) {
    if (t.station !== this.level || t.kind !== this.kind || t.device !== encodeName(this.device)) return false;
    // A retained history or table of an earlier run on this station and device: not this run's.
    if (t.type !== 'pixel' && typeof json.started === 'string' && this.station.status?.started !== undefined &&
        Date.parse(json.started) !== this.station.status.started)
      return false;
    if (t.type === 'figures') {
      this.showFigures(t.kind === 'lifetime' ? readLifetimeFigures(json) : readIvlFigures(json));
      return false;
    }
    const series = this.seriesOf(t.pixel);
    if (!series) return false;
    if (t.type === 'history' && this.kind === 'lifetime') {
      const h = readHistory(json);
      if (h.dropped) this.note('history', `${h.dropped} points of pixel ${t.pixel}'s history were unreadable or past 2,000`);
      series.setHistory(h);
      return (this.dirty = true);
    }
    if (t.type === 'pixel') {
      const p = readPoint(json);
      const added = this.kind === 'lifetime' ? series.addPass(p) : series.addStep(p);
      if (added) this.dirty = true;
      return added;
    }
    return false;
  }

  // A pixel that was not in the status when the view opened gets a series of its own (its
  // line is added at the next opening; the data are kept).
  seriesOf(pixel) {
    let s = this.series.get(pixel);
    if (!s && this.series.size < 1000) {
      s = this.kind === 'lifetime' ? new LifetimeSeries() : new SweepSeries();
      this.series.set(pixel, s);
    }
    return s;
  }

  redraw() {
    if (!this.dirty) return false;
    this.dirty = false;
    for (const { plot, what } of this.plots) {
      const data = [null];
      for (const p of this.pixelOrder) {
        const s = this.series.get(p);
        if (what === 'lifetime') data.push([s.x, s.y]);
        else data.push([s.v, what === 'iled' ? s.iled : s.ipd]);
      }
      plot.setData(data);
    }
    return true;
  }

  // How many points the page holds per pixel (the tests read it).
  points() {
    const out = {};
    for (const [p, s] of this.series) out[p] = s.length ?? s.v.length;
    return out;
  }

  showFigures(f) {
    this.figures = f;
    const table = el('table', { class: 'figure-table' });
    if (this.kind === 'lifetime') {
      const levels = [95, 90, 80, 70, 50];
      table.append(
        el('thead', {}, el('tr', {}, ...['Pixel', 'Passes', 'Hours', 'L/L0', ...levels.map((l) => `LT${l} (h)`), 'τ (h)', 'β'].map((t) => el('th', { scope: 'col', text: t })))),
        el('tbody', {}, ...f.rows.map((r) =>
          el('tr', {},
            el('td', { text: r.label }),
            el('td', { text: r.passes === undefined ? '-' : String(r.passes) }),
            el('td', { text: hours(r.hours) }),
            el('td', { text: fixed(r.ratio, 3) }),
            ...levels.map((l) => el('td', { text: r.lt[l] !== undefined ? hours(r.lt[l]) : r.projected[l] !== undefined ? `≈${hours(r.projected[l])}` : '-', title: r.lt[l] !== undefined ? 'measured' : 'projected by the fit' })),
            el('td', { text: hours(r.fit?.tau_h) }),
            el('td', { text: fixed(r.fit?.beta, 3) }),
          ))),
      );
      this.figureBox.replaceChildren(table, el('p', { class: 'muted', text: 'LT: measured; ≈: projected by the stretched-exponential fit.' }));
    } else {
      table.append(
        el('thead', {}, el('tr', {}, el('th', { scope: 'col', text: 'Pixel' }), ...f.titles.map((t) => el('th', { scope: 'col', text: t })))),
        el('tbody', {}, ...[...f.pixels].map(([p, values]) =>
          el('tr', {}, el('td', { text: String(p) }), ...values.map((v) => el('td', { text: short(v) }))))),
      );
      const note = f.calibrated ? '' : 'No photodiode calibration on the station: luminance figures are empty.';
      this.figureBox.replaceChildren(table, note ? el('p', { class: 'muted', text: note }) : '');
    }
  }
}
