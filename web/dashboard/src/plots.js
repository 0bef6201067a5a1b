// The station's plots on uPlot. Each pixel has its own time or voltage points (the pixels of a
// pass are measured one after the other, and the history keeps each pixel's own extremes), so
// the plots use uPlot's faceted mode: one [x, y] pair per series, drawn as lines.

import uPlot from 'uplot';

const COLOURS = [
  '#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2', '#7f7f7f',
  '#bcbd22', '#17becf', '#393b79', '#ad494a', '#637939', '#e6550d', '#7b4173', '#3182bd',
];
export const LT_LEVELS = [95, 90, 80, 70, 50];

export function colour(k) {
  return COLOURS[k % COLOURS.length];
}

function axisColours() {
  const dark = window.matchMedia?.('(prefers-color-scheme: dark)').matches;
  return { stroke: dark ? '#c8ccd2' : '#333', grid: dark ? '#ffffff1a' : '#0000001a' };
}

function lineSeries(labels) {
  return labels.map((label, k) => ({
    label,
    stroke: colour(k),
    width: 1.5,
    points: { show: false },
    paths: uPlot.paths.linear(),
    facets: [{ scale: 'x', auto: true }, { scale: 'y', auto: true }],
  }));
}

// The LT guide lines: dashed, labelled at the right edge.
function guideLines(u) {
  const { ctx, bbox } = u;
  const { stroke } = axisColours();
  ctx.save();
  ctx.setLineDash([6, 4]);
  ctx.lineWidth = 1;
  ctx.strokeStyle = stroke + '88';
  ctx.fillStyle = stroke;
  ctx.font = `${Math.round(10 * devicePixelRatio)}px sans-serif`;
  ctx.textAlign = 'right';
  for (const level of LT_LEVELS) {
    const y = Math.round(u.valToPos(level, 'y', true));
    if (y < bbox.top || y > bbox.top + bbox.height) continue;
    ctx.beginPath();
    ctx.moveTo(bbox.left, y);
    ctx.lineTo(bbox.left + bbox.width, y);
    ctx.stroke();
    ctx.fillText(`LT${level}`, bbox.left + bbox.width - 4, y - 3);
  }
  ctx.restore();
}

function makePlot(target, { xLabel, yLabel, labels, log, yRange, hooks }) {
  const { stroke, grid } = axisColours();
  const axis = (label, values) => ({ label, stroke, grid: { stroke: grid }, ticks: { stroke: grid }, values });
  // Currents span decades: 1e-9, 1e-8 … rather than uPlot's rounded "0". Over many decades
  // uPlot leaves some ticks unlabelled (null).
  const logValues = (u, ticks) => ticks.map((v) => (v === null ? null : v === 0 ? '0' : v.toExponential(0)));
  // The first minutes of a run are thousandths of an hour: enough digits to tell ticks apart.
  const linearValues = (u, ticks) => ticks.map((v) => (v === null ? null : String(Number(v.toPrecision(4)))));
  const opts = {
    mode: 2,
    width: Math.max(200, target.clientWidth),
    height: Math.max(180, Math.min(420, Math.round(target.clientWidth * 0.55))),
    legend: { show: false },
    cursor: { drag: { x: true, y: false }, points: { show: false } },
    scales: {
      x: { time: false, auto: true },
      y: log ? { distr: 3, auto: true } : { auto: true, range: yRange },
    },
    axes: [axis(xLabel, linearValues), axis(yLabel, log ? logValues : undefined)],
    series: [{}, ...lineSeries(labels)],
    hooks,
  };
  return new uPlot(opts, [null, ...labels.map(() => [[], []])], target);
}

// L/L0 in % against hours, one line per pixel, the LT levels as guides.
export function lifetimePlot(target, labels) {
  return makePlot(target, {
    xLabel: 'Time (h)',
    yLabel: 'L/L0 (%)',
    labels,
    // Always show 100 % and the LT levels the curve is heading for.
    yRange: (u, min, max) => [Math.min(min ?? 45, 45), Math.max(max ?? 102, 102)],
    hooks: { draw: [guideLines] },
  });
}

export function sweepPlot(target, labels, yLabel) {
  return makePlot(target, { xLabel: 'Voltage (V)', yLabel, labels, log: true });
}

// Keeps a plot as wide as its box.
export function fitWidth(plot, target) {
  const observer = new ResizeObserver(() => {
    const width = Math.max(200, target.clientWidth);
    if (Math.abs(width - plot.width) > 2)
      plot.setSize({ width, height: Math.max(180, Math.min(420, Math.round(width * 0.55))) });
  });
  observer.observe(target);
  return observer;
}
