// Opt-in browser notifications: a station that fails, goes offline or stale, or a pixel that
// reaches the chosen LT level. Each is said once per station (and pixel, per run); every alert is also
// listed on the page, for a browser that does not allow notifications.

import { el } from './format.js';
import { isStale } from './store.js';

export class Alerts {
  constructor(list) {
    this.list = list;
    this.enabled = false;
    this.level = 80;
    this.said = new Set();
    this.last = new Map(); // station level -> {state, stale}
    this.fired = []; // the texts, newest last (the tests read them)
  }

  async enable(on) {
    this.enabled = on;
    if (on && 'Notification' in window && Notification.permission === 'default') {
      try {
        await Notification.requestPermission();
      } catch {
        // A browser that refuses to ask: the list on the page still shows the alerts.
      }
    }
  }

  setLevel(level) {
    this.level = level;
  }

  check(st, now) {
    const s = st.status;
    const before = this.last.get(st.level) ?? {};
    const stale = isStale(st, now);
    const state = s?.state;
    this.last.set(st.level, { state, stale });
    if (!this.enabled || !s) return;
    if (state !== before.state) {
      if (state === 'failed') this.fire(`${st.name}: failed`, s.message ?? '');
      if (state === 'offline') this.fire(`${st.name}: offline`, 'the station left the broker without a goodbye');
    }
    if (stale && !before.stale) this.fire(`${st.name}: stale`, 'no message for three passes');
    if (s.kind === 'lifetime') {
      for (const [pixel, ratio] of s.ratio) {
        // Per run: the next run on the station (another device, a new start) reaches its own.
        const key = `lt ${st.level} ${s.started ?? ''} ${s.device ?? ''} ${pixel} ${this.level}`;
        if (ratio <= this.level / 100 && !this.said.has(key)) {
          this.said.add(key);
          this.fire(`${st.name}: pixel ${pixel} reached LT${this.level}`, `L/L0 ${ratio.toFixed(3)} (${s.device ?? ''})`);
        }
      }
    }
  }

  fire(title, body) {
    this.fired.push(title);
    const time = new Date().toLocaleTimeString();
    this.list.prepend(el('li', { text: `${time} ${title}${body ? ' — ' + body : ''}` }));
    while (this.list.children.length > 100) this.list.lastChild.remove();
    if ('Notification' in window && Notification.permission === 'granted') {
      try {
        new Notification(title, { body, tag: title });
      } catch {
        // Some browsers allow notifications from a service worker only; the list has it.
      }
    }
  }
}
