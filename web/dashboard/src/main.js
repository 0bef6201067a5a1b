// The lab dashboard: the page the lab's broker serves. It speaks MQTT over WebSockets to the
// broker that served it (or one typed in), lists every station, and draws one station's run.

import mqtt from 'mqtt';
import { Alerts } from './alerts.js';
import { el } from './format.js';
import { Overview } from './overview.js';
import { parseJson, readStatus } from './payload.js';
import { MAX_STATIONS, Stations } from './store.js';
import { StationView } from './stationview.js';
import { decodeName, parseTopic } from './topics.js';

const STATUS_TOPIC = 'lumivar/+/status';
const $ = (id) => document.getElementById(id);

const stations = new Stations();
const notes = new Map(); // reason -> {count, detail}
const alerts = new Alerts($('alert-list'));
const view = new StationView($('station'), note);
const overview = new Overview($('overview'), (level) => {
  location.hash = 'station=' + encodeURIComponent(level);
});
overview.onSort = () => (overviewDirty = true);

let client = null;
let viewTopic = null;
let overviewDirty = true;
let frameAsked = false;
let brokerUrl = '';
let lost = false;
let lastData = null;

function note(what, detail) {
  // One line per kind of problem, however many sizes or stations it came with.
  const reason = what.replace(/\s*\(.*\)$/, '');
  const n = notes.get(reason) ?? { count: 0, detail: '' };
  ++n.count;
  n.detail = detail;
  notes.set(reason, n);
  const list = $('notes-list');
  list.replaceChildren(...[...notes].map(([r, v]) => el('li', { text: `${v.detail}${v.count > 1 ? ` (${v.count} times)` : ''}` , 'data-reason': r })));
  $('notes').hidden = false;
}

function banner(text, kind) {
  const b = $('banner');
  b.textContent = text;
  b.className = `banner ${kind}`;
  b.hidden = !text;
}

function defaultBroker() {
  if (location.protocol !== 'http:' && location.protocol !== 'https:') return '';
  return `${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/`;
}

function connect(url, username, password) {
  if (client) client.end(true);
  document.body.dataset.broker = 'connecting';
  brokerUrl = url;
  lost = false;
  banner(`Connecting to ${url}…`, 'info');
  client = mqtt.connect(url, {
    username: username || undefined,
    password: password || undefined,
    clientId: 'lumivar-dashboard-' + Math.random().toString(16).slice(2, 10),
    reconnectPeriod: 2000,
    connectTimeout: 5000,
    clean: true,
  });
  client.on('connect', () => {
    const when = new Date().toLocaleTimeString();
    if (lost) banner(`Connected again to ${url} at ${when}.`, 'ok');
    else banner('', 'ok');
    lost = false;
    client.subscribe(STATUS_TOPIC, { qos: 1 });
    if (viewTopic) client.subscribe(viewTopic, { qos: 1 });
    document.body.dataset.broker = 'connected';
  });
  const down = (why) => {
    if (document.body.dataset.broker === 'lost' && !why) return;
    lost = true;
    document.body.dataset.broker = 'lost';
    const since = lastData ? ` The page shows what it had at ${new Date(lastData).toLocaleTimeString()}.` : '';
    banner(`The broker ${url} is unreachable${why ? ` (${why})` : ''}; trying again every few seconds.${since}`, 'problem');
  };
  const still = () => document.body.dataset.broker !== 'refused';
  client.on('offline', () => still() && down());
  client.on('close', () => still() && down());
  client.on('error', (e) => {
    // A refused login (CONNACK 4 or 5) is not an outage: trying again would only be refused
    // again, so the page stops and asks.
    if (e?.code === 4 || e?.code === 5 || e?.code === 134 || e?.code === 135) {
      client.end(true);
      lost = true;
      document.body.dataset.broker = 'refused';
      banner(`The broker ${url} refused the login (${e.message}): give a user and password under “Broker”.`, 'problem');
      $('connection').open = true;
      return;
    }
    down(e?.message ?? String(e));
  });
  client.on('message', onMessage);
}

function onMessage(topic, payload) {
  lastData = Date.now();
  const t = parseTopic(topic);
  if (!t) return;
  const now = Date.now();
  if (t.type === 'status') {
    const name = decodeName(t.station);
    if (!payload.length) {
      // An emptied retained status: the station was removed from the broker.
      stations.remove(t.station);
      overviewDirty = true;
      return ask();
    }
    const parsed = parseJson(payload);
    const before = stations.byName.get(t.station)?.status;
    let kept;
    if (parsed.problem) {
      note(`status ${parsed.problem}`, `Dropped a status of “${name}”: ${parsed.problem}`);
      kept = stations.setProblem(t.station, name, parsed.problem, now);
    } else {
      kept = stations.setStatus(t.station, name, readStatus(parsed.value), now);
    }
    if (!kept) note('stations', `${stations.refused} station(s) not shown: the page follows at most ${MAX_STATIONS}`);
    const st = stations.byName.get(t.station);
    if (st) {
      alerts.check(st, now);
      // A new run on the station on screen (another start, kind or device): its view anew.
      const s = st.status;
      if (st.level === view.level && s && before && s.state !== 'offline' &&
          (s.started !== before.started || s.kind !== before.kind || s.device !== before.device))
        route();
      else if (st.level === view.level) view.updateStatus(st);
    }
    if (st && routeWaiting === t.station) route();
    overviewDirty = true;
    return ask();
  }
  const parsed = parseJson(payload);
  if (parsed.problem) {
    note(`${t.type} ${parsed.problem}`, `Dropped a ${t.type} message of “${decodeName(t.station)}”: ${parsed.problem}`);
    return;
  }
  if (view.handle(t, parsed.value)) ask();
}

function ask() {
  if (frameAsked) return;
  frameAsked = true;
  requestAnimationFrame(frame);
}

function frame() {
  frameAsked = false;
  const now = Date.now();
  if (overviewDirty) {
    overviewDirty = false;
    overview.render(stations, now);
    const c = stations.counts();
    const parts = [`${c.running} running`];
    if (c.failed) parts.push(`${c.failed} failed`);
    if (c.offline) parts.push(`${c.offline} offline`);
    document.title = `(${parts.join(', ')}) Lumivar lab`;
  }
  view.redraw();
}

// The station in the address (#station=NAME) is the one on screen.
let routeWaiting = null;
function route() {
  const m = /^#station=(.*)$/.exec(location.hash);
  let level = null;
  try {
    level = m ? decodeURIComponent(m[1]) : null;
  } catch {
    // An address typed or cut short by hand: the overview, as for no station at all.
  }
  routeWaiting = null;
  if (!level) {
    if (viewTopic && client) client.unsubscribe(viewTopic);
    viewTopic = null;
    view.close();
    $('station-section').hidden = true;
    $('overview-section').hidden = false;
    return;
  }
  const st = stations.byName.get(level);
  $('overview-section').hidden = true;
  $('station-section').hidden = false;
  if (!st) {
    routeWaiting = level;
    view.close();
    $('station').append(el('p', { class: 'muted', text: `Waiting for the station “${decodeName(level)}”…` }));
    return;
  }
  if (viewTopic && client) client.unsubscribe(viewTopic);
  viewTopic = view.open(st);
  if (client) client.subscribe(viewTopic, { qos: 1 });
}

function setUp() {
  $('broker-url').value = defaultBroker();
  $('login').addEventListener('submit', (e) => {
    e.preventDefault();
    // Kept in this page's memory only: never stored, never in the address.
    connect($('broker-url').value.trim(), $('user').value, $('password').value);
    $('connection').open = false;
  });
  $('back').addEventListener('click', () => (location.hash = ''));
  $('alerts-on').addEventListener('change', (e) => alerts.enable(e.target.checked));
  $('alert-level').addEventListener('change', (e) => alerts.setLevel(Number(e.target.value)));
  window.addEventListener('hashchange', route);
  setInterval(() => {
    // Ages and staleness move with the clock.
    const now = Date.now();
    for (const st of stations.byName.values()) alerts.check(st, now);
    overviewDirty = true;
    ask();
  }, 1000);
  route();
  if ($('broker-url').value) connect($('broker-url').value, '', '');
  else $('connection').open = true;
}

// For tests and for a look from the browser's console.
window.lumivarDashboard = { stations, view, alerts, notes, onMessage, frame, get client() { return client; } };
setUp();
