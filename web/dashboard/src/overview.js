// The lab's overview: one row per station from lumivar/+/status, sortable by any column.

import { age, clock, el, fixed, pixels } from './format.js';
import { ageSeconds, isStale, worstRatio } from './store.js';

const COLUMNS = [
  { key: 'name', title: 'Station', value: (st) => st.name },
  { key: 'state', title: 'State', value: (st) => st.status?.state ?? '' },
  { key: 'kind', title: 'Kind', value: (st) => st.status?.kind ?? '' },
  { key: 'device', title: 'Device', value: (st) => st.status?.device ?? '' },
  { key: 'pixels', title: 'Pixels', value: (st) => st.status?.pixels?.length ?? 0 },
  { key: 'elapsed', title: 'Elapsed / duration', value: (st) => st.status?.elapsed_s ?? -1 },
  { key: 'worst', title: 'Worst L/L0', value: (st) => worstRatio(st.status) ?? Infinity },
  { key: 'message', title: 'Last message', value: (st) => st.status?.message ?? '' },
  { key: 'age', title: 'Age', value: (st, now) => ageSeconds(st, now) ?? Infinity },
];

export class Overview {
  constructor(table, onOpen) {
    this.table = table;
    this.onOpen = onOpen;
    this.sortKey = 'name';
    this.sortUp = true;
    this.head = el('thead');
    this.body = el('tbody');
    table.append(this.head, this.body);
    this.renderHead();
  }

  renderHead() {
    const row = el('tr');
    for (const c of COLUMNS) {
      const th = el('th', { scope: 'col', 'data-key': c.key });
      const button = el('button', {
        type: 'button',
        text: c.title,
        onclick: () => {
          this.sortUp = this.sortKey === c.key ? !this.sortUp : true;
          this.sortKey = c.key;
          this.renderHead();
          this.onSort?.();
        },
      });
      th.append(button);
      if (c.key === this.sortKey) th.setAttribute('aria-sort', this.sortUp ? 'ascending' : 'descending');
      row.append(th);
    }
    this.head.replaceChildren(row);
  }

  render(stations, now) {
    const column = COLUMNS.find((c) => c.key === this.sortKey);
    const list = [...stations.byName.values()];
    const dir = this.sortUp ? 1 : -1;
    list.sort((a, b) => {
      const x = column.value(a, now);
      const y = column.value(b, now);
      const c = typeof x === 'number' && typeof y === 'number' ? x - y : String(x).localeCompare(String(y));
      return c !== 0 ? c * dir : a.name.localeCompare(b.name);
    });
    const rows = list.map((st) => this.row(st, now));
    this.body.replaceChildren(...rows);
  }

  row(st, now) {
    const s = st.status;
    const stale = isStale(st, now);
    const state = st.problem ? 'unreadable' : s?.state ?? '?';
    const tr = el('tr', { class: `station state-${cssWord(state)}${stale ? ' stale' : ''}`, 'data-station': st.level });
    const open = el('button', { type: 'button', class: 'link', text: st.name, onclick: () => this.onOpen(st.level) });
    const time = s?.elapsed_s === undefined ? '-' : clock(s.elapsed_s) + (s.duration_s !== undefined ? ' / ' + clock(s.duration_s) : '');
    const stateCell = el('td', { class: 'state', 'data-label': 'State' }, el('span', { class: 'badge', text: state }));
    if (stale) stateCell.append(' ', el('span', { class: 'badge stale-badge', text: 'stale' }));
    tr.append(
      el('td', { class: 'name', 'data-label': 'Station' }, open),
      stateCell,
      el('td', { 'data-label': 'Kind', text: s?.kind ?? '-' }),
      el('td', { class: 'device', 'data-label': 'Device', text: s?.device ?? '-' }),
      el('td', { 'data-label': 'Pixels', text: pixels(s?.pixels) }),
      el('td', { 'data-label': 'Elapsed', text: time }),
      el('td', { 'data-label': 'Worst L/L0', text: fixed(worstRatio(s), 3) }),
      el('td', { class: 'message', 'data-label': 'Message', text: st.problem ? `unreadable status: ${st.problem}` : s?.message ?? '' }),
      el('td', { 'data-label': 'Age', text: age(ageSeconds(st, now)) }),
    );
    return tr;
  }
}

// A state from the broker as a CSS class word (anything else is "other").
export function cssWord(state) {
  return ['idle', 'running', 'finished', 'aborted', 'failed', 'offline', 'unreadable'].includes(state) ? state : 'other';
}
