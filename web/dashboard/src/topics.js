// Station and device names are one topic level each; the stations write "/", "+", "#", "%"
// and control characters as %XX of their UTF-8 bytes. The page decodes them for display and
// encodes them the same way to subscribe.

const HEX = '0123456789ABCDEF';

export function encodeName(name) {
  const bytes = new TextEncoder().encode(String(name));
  let out = [];
  for (const c of bytes) {
    if (c === 0x2f || c === 0x2b || c === 0x23 || c === 0x25 || c < 0x20 || c === 0x7f)
      out.push(0x25, HEX.charCodeAt(c >> 4), HEX.charCodeAt(c & 15));
    else out.push(c);
  }
  return new TextDecoder().decode(new Uint8Array(out));
}

export function decodeName(level) {
  const bytes = new TextEncoder().encode(String(level));
  const out = [];
  for (let i = 0; i < bytes.length; ++i) {
    if (bytes[i] === 0x25 && i + 2 < bytes.length) {
      const hex = String.fromCharCode(bytes[i + 1], bytes[i + 2]);
      if (/^[0-9A-Fa-f]{2}$/.test(hex)) {
        out.push(parseInt(hex, 16));
        i += 2;
        continue;
      }
    }
    out.push(bytes[i]);
  }
  return new TextDecoder().decode(new Uint8Array(out));
}

// What a topic under "lumivar/" is, or null for one the page does not follow.
//   lumivar/S/status
//   lumivar/S/lifetime/D/pixel/P, lumivar/S/lifetime/D/history/P, lumivar/S/lifetime/D/figures
//   lumivar/S/ivl/D/pixel/P, lumivar/S/ivl/D/figures
export function parseTopic(topic) {
  const levels = String(topic).split('/');
  if (levels[0] !== 'lumivar' || levels.length < 3) return null;
  const station = levels[1];
  if (levels.length === 3 && levels[2] === 'status') return { type: 'status', station };
  const kind = levels[2];
  if (kind !== 'lifetime' && kind !== 'ivl') return null;
  const device = levels[3];
  if (levels.length === 5 && levels[4] === 'figures') return { type: 'figures', station, kind, device };
  if (levels.length === 6 && (levels[4] === 'pixel' || levels[4] === 'history')) {
    const pixel = Number(levels[5]);
    if (!Number.isInteger(pixel)) return null;
    return { type: levels[4], station, kind, device, pixel };
  }
  return null;
}
