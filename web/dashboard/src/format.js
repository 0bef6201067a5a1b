// Numbers and times as the lab reads them (the same forms as lumivar-cli monitor).

export function clock(seconds) {
  if (seconds === undefined) return '-';
  const s = Math.max(0, Math.floor(seconds));
  const mm = String(Math.floor(s / 60) % 60).padStart(2, '0');
  const ss = String(s % 60).padStart(2, '0');
  return `${Math.floor(s / 3600)}:${mm}:${ss}`;
}

export function age(seconds) {
  if (seconds === undefined) return '-';
  const s = Math.max(0, Math.round(seconds));
  if (s < 120) return `${s}s`;
  if (s < 7200) return `${Math.round(s / 60)}m`;
  if (s < 172800) return `${Math.round(s / 3600)}h`;
  return `${Math.round(s / 86400)}d`;
}

export function pixels(list) {
  if (!list || !list.length) return '-';
  const text = list.join(',');
  return text.length > 40 ? text.slice(0, 39) + '…' : text;
}

export function fixed(v, digits) {
  return v === undefined || v === null ? '-' : v.toFixed(digits);
}

export function hours(v) {
  if (v === undefined || v === null) return '-';
  return v < 10 ? v.toPrecision(3) : v.toFixed(1);
}

export function short(v) {
  if (v === undefined || v === null) return '-';
  const a = Math.abs(v);
  return a !== 0 && (a < 1e-3 || a >= 1e5) ? v.toExponential(3) : String(Number(v.toPrecision(4)));
}

// Builds an element with text only: names from the broker never become markup.
export function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === 'class') e.className = v;
    else if (k === 'text') e.textContent = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v);
  }
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
}
