// The lab dashboard in a real browser against a real broker: two simulated rigs publish a
// lifetime run and an I-V-L sweep; the page the broker serves lists them, draws a lifetime
// run's history and its live passes, shows a killed station offline, says when the broker is
// gone and when it is back, keeps a hostile device name as text, and copes with bad payloads.
// Screenshots go to $LUMIVAR_DASHBOARD_SHOTS when it is set.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import mqtt from 'mqtt';
import { writeFileSync } from 'node:fs';
import { Broker, PAGE_DIR, browser, cli, sleep, start, startSim, stop, stopAll, tempFolder, until } from './lab.mjs';

const HOST = '127.0.0.230';
const HOSTILE = '<img src=x onerror=alert(1)>';
const SHOTS = process.env.LUMIVAR_DASHBOARD_SHOTS;
const step = (text) => console.log(`-- ${text}`);

// Whatever happens, nothing is left running.
const watchdog = setTimeout(async () => {
  console.error('FAIL: the test ran out of time');
  await stopAll();
  process.exit(1);
}, 170000);

let chrome;
let watcher;
async function printConfig(args) {
  const run = cli(['dashboard', ...args]);
  const { code } = await run.exited;
  return { code, out: run.out, err: run.err };
}

async function main() {
  step('the broker lines that serve the page');
  const printed = await printConfig(['--print-config', '--port', '18971', '--dir', PAGE_DIR]);
  assert.equal(printed.code, 0, printed.err);
  const lines = printed.out.split('\n').filter((l) => l && !l.startsWith('#'));
  assert.deepEqual(lines, ['listener 18971', 'protocol websockets', `http_dir ${PAGE_DIR}`]);
  for (const [args, code, said] of [
    [['--print-config', '--port', '0'], 2, /--port needs a number from 1 to 65535, not '0'/],
    [['--port', '9001'], 2, /say --print-config/],
    [['--print-config', '--dir', tempFolder('empty')], 1, /no dashboard page in/],
  ]) {
    const r = await printConfig(args);
    assert.equal(r.code, code, r.err);
    assert.match(r.err, said);
    assert.equal(r.out, '');
  }
  const broker = new Broker(HOST, 18970, 18971, lines);
  await broker.start();
  const [simLife, simIvl] = await Promise.all([startSim('127.0.0.231'), startSim('127.0.0.232')]);
  const data = tempFolder('data');

  // What the broker holds, as a second subscriber sees it.
  const seen = new Map();
  watcher = mqtt.connect(broker.mqttUrl, { reconnectPeriod: 500 });
  watcher.on('message', (topic, payload) => seen.set(topic, payload.toString()));
  await until('the watcher', () => watcher.connected);
  await watcher.subscribeAsync('lumivar/#');
  const json = (topic) => (seen.has(topic) ? JSON.parse(seen.get(topic)) : null);

  step('two rigs: a lifetime run and an I-V-L sweep');
  const life = cli(
    ['lifetime', '--address', '127.0.0.231', '--set', 'LIFETIME.duration=1', '--set', 'LIFETIME.interval=0.01',
      '--set', 'LIFETIME.hold_v=4', '--set', 'DEVICE.pixel_list=[3]', '--directory', data, '--device', 'OLED-17',
      '--mqtt', broker.mqttUrl, '--station', 'rack-7'],
    { LUMIVAR_MQTT_HISTORY_EVERY_S: '3' },
  );
  const ivl = cli([
    'ivl', '--address', '127.0.0.232', '--set', 'IVL.end_v=5', '--set', 'IVL.inc_v=0.25', '--set', 'DEVICE.pixel_list=[1,2]',
    '--set', 'SAVE.auto_save=0', '--set', 'DEVICE.pixel_area=0.1', '--calibration', '6e7', '--dark', '5e-11',
    '--device', HOSTILE, '--mqtt', broker.mqttUrl, '--station', 'rack-8',
  ]);
  const historyTopic = 'lumivar/rack-7/lifetime/OLED-17/history/3';
  const history = await until('a history of 20 passes', () => json(historyTopic)?.passes >= 20 && json(historyTopic), 60000);
  assert.equal(history.t_s.length, history.passes, 'every pass is in a short history');
  assert.equal(history.started, json('lumivar/rack-7/status').started, 'the history names its run');
  assert.ok(json('lumivar/rack-7/lifetime/OLED-17/figures').rows.length === 1);

  chrome = await browser();
  const page = await chrome.newPage();
  const dialogs = [];
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    d.dismiss();
  });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.setViewport({ width: 1280, height: 800 });
  await page.goto(broker.pageUrl);

  step('the overview lists both stations with their states');
  const rows = () =>
    page.$$eval('#overview tbody tr', (trs) => trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent)));
  await until('two rows', async () => (await rows()).length === 2);
  await until('the states the stations published', async () => {
    const r = await rows();
    const want = ['rack-7', 'rack-8'].map((s) => json(`lumivar/${s}/status`).state);
    return r[0][1].startsWith(want[0]) && r[1][1].startsWith(want[1]) && r[0][1].startsWith('running');
  });
  const [r7, r8] = await rows();
  assert.equal(r7[0], 'rack-7');
  assert.equal(r7[2], 'lifetime');
  assert.equal(r7[3], 'OLED-17');
  assert.equal(r8[2], 'ivl');
  step('a hostile device name stays text');
  assert.equal(r8[3], HOSTILE);
  assert.equal(await page.$$eval('img', (i) => i.length), 0);
  assert.match(await page.title(), /running/);
  if (SHOTS) await page.screenshot({ path: join(SHOTS, 'overview-desktop.png') });

  step('a page opened after 20 passes draws them from the history, then the live ones');
  await page.evaluate(() => (location.hash = 'station=rack-7'));
  const series = () =>
    page.evaluate(() => {
      const s = window.lumivarDashboard.view.series.get(3);
      return s && { length: s.length, historyLength: s.historyLength, lastPass: s.lastPass, x0: s.x[0], y0: s.y[0] };
    });
  const first = await until('the history drawn', async () => (await series())?.historyLength >= 20 && (await series()), 10000);
  assert.ok(Math.abs(first.x0 - history.t_s[0] / 3600) < 1e-6, `the first pass is at the start (${first.x0} h)`);
  assert.ok(Math.abs(first.y0 - 100) < 1e-6, 'L/L0 of the first pass is 100 %');
  await until('live passes after the history', async () => {
    const s = await series();
    return s.length > s.historyLength;
  });
  // Every pass once: no gap between the history and the live passes, no repeat.
  await until('every pass drawn once', async () => {
    const s = await series();
    return s.lastPass > first.lastPass + 2 && s.length === s.lastPass;
  }, 15000);
  await until('the figures table', () => page.$$eval('.figure-table tbody tr', (t) => t.length === 1));
  if (SHOTS) {
    await page.screenshot({ path: join(SHOTS, 'lifetime-desktop.png'), fullPage: true });
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
    await sleep(300);
    await page.screenshot({ path: join(SHOTS, 'lifetime-phone.png'), fullPage: true });
    await page.evaluate(() => (location.hash = ''));
    await sleep(300);
    await page.screenshot({ path: join(SHOTS, 'overview-phone.png'), fullPage: true });
    await page.setViewport({ width: 1280, height: 800 });
  }

  step('the sweep: its figures');
  await until('the sweep finished', () => json('lumivar/rack-8/status')?.state === 'finished', 60000);
  await page.evaluate(() => (location.hash = 'station=rack-8'));
  await until('the sweep figures', () => page.$$eval('.figure-table tbody tr', (t) => t.length === 2));
  const turnOn = await page.$$eval('.figure-table tbody tr td:nth-child(2)', (t) => t.map((c) => c.textContent));
  assert.ok(turnOn.every((t) => t !== '-'), `turn-on voltages shown (${turnOn})`);
  assert.equal(await page.$eval('#station h2', (h) => h.textContent), 'rack-8');
  step('sweep steps as they arrive, over decades of current, up and down and below 0 V');
  const stepTopic = `lumivar/rack-8/ivl/${HOSTILE}/pixel/`;
  const drawn = () => page.evaluate(() => window.lumivarDashboard.view.points());
  for (let k = 1; k <= 21; ++k) {
    const i = 10 ** (-13 + (k * 9) / 21);
    await watcher.publishAsync(stepTopic + '1', JSON.stringify({ k, v: 0.25 * k, i_led: i, i_pd: i / 100 }), { qos: 1 });
    await watcher.publishAsync(stepTopic + '2', JSON.stringify({ k, v: 2 - 0.25 * k, i_led: -i, i_pd: 0 }), { qos: 1 });
  }
  await until('the steps drawn', async () => (await drawn())[1] === 21 && (await drawn())[2] === 21);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.deepEqual(errors, [], 'the sweep plots drew their steps');
  if (SHOTS) await page.screenshot({ path: join(SHOTS, 'ivl-desktop.png'), fullPage: true });
  await page.evaluate(() => (location.hash = ''));

  step('a killed station shows offline, and the alerts say so');
  await page.click('#alerts summary');
  await page.click('#alerts-on');
  await stop(life, 'SIGKILL');
  await until('rack-7 offline', async () => (await rows())[0][1].startsWith('offline'));
  assert.match(await page.title(), /offline/);
  await until('the offline alert', () => page.evaluate(() => window.lumivarDashboard.alerts.fired.includes('rack-7: offline')));
  assert.match(await page.$eval('#alert-list', (l) => l.textContent), /rack-7: offline/);

  step('the broker stopped and restarted: the page says so and recovers');
  await broker.stop();
  await until('the page saying the broker is gone', () =>
    page.$eval('#banner', (b) => !b.hidden && b.textContent.includes('unreachable')));
  await broker.start();
  await until('the page saying it is back', () =>
    page.$eval('#banner', (b) => !b.hidden && b.textContent.includes('Connected again')), 20000);
  await until('the watcher back', () => watcher.connected);
  await watcher.publishAsync('lumivar/rack-9/status', JSON.stringify({ state: 'running', kind: 'ivl', device: 'LED-9', updated: new Date().toISOString() }), { qos: 1, retain: true });
  await until('a station published after the restart', async () => (await rows()).some((r) => r[0] === 'rack-9'));
  assert.equal((await rows()).length, 3, 'the stations seen before stay on the page');

  step('a new run on a station on screen replaces the old one');
  const publish = (topic, o, retain = false) => watcher.publishAsync(topic, JSON.stringify(o), { qos: 1, retain });
  const run9 = (started, device) => ({ state: 'running', kind: 'lifetime', device, pixels: [1], started, updated: new Date().toISOString() });
  await publish('lumivar/rack-9/status', run9('2026-01-01T00:00:00Z', 'A'), true);
  await publish('lumivar/rack-9/lifetime/A/history/1', { pixel: 1, started: '2026-01-01T00:00:00Z', passes: 3, pd0: 1, t_s: [1, 2, 3], ratio: [1, 0.9, 0.8], v: [4, 4, 4] }, true);
  await page.evaluate(() => (location.hash = 'station=rack-9'));
  const points9 = () => page.evaluate(() => window.lumivarDashboard.view.points()[1]);
  await until('the first run drawn', async () => (await points9()) === 3);
  for (const device of ['A', 'B']) {
    await publish('lumivar/rack-9/status', run9(`2026-01-0${device === 'A' ? 2 : 3}T00:00:00Z`, device), true);
    await until(`the new run on ${device} opened`, async () => (await points9()) === 0);
    await publish(`lumivar/rack-9/lifetime/${device}/pixel/1`, { pass: 1, t_s: 0.5, v: 4, i_led: 1e-3, i_pd: 2e-5 });
    await until(`its first pass drawn (${device})`, async () => (await points9()) === 1);
  }
  await page.evaluate(() => (location.hash = ''));
  await page.select('#alert-level', '80');
  await publish('lumivar/rack-9/status', { ...run9('2026-01-03T00:00:00Z', 'B'), ratio: { 1: 0.79 } }, true);
  await until('the LT80 alert', () => page.evaluate(() => window.lumivarDashboard.alerts.fired.includes('rack-9: pixel 1 reached LT80')));
  // The next run on the station, another device on pixel 1: its own LT80 is said too.
  const lt80 = () => page.evaluate(() => window.lumivarDashboard.alerts.fired.filter((f) => f === 'rack-9: pixel 1 reached LT80').length);
  await publish('lumivar/rack-9/status', { ...run9('2026-01-04T00:00:00Z', 'C'), ratio: { 1: 0.97 } }, true);
  await publish('lumivar/rack-9/status', { ...run9('2026-01-04T00:00:00Z', 'C'), ratio: { 1: 0.78 } }, true);
  await until('the LT80 alert of the next run', async () => (await lt80()) === 2);

  step('bad payloads: not JSON, over 256 KiB, 1,200 stations');
  await watcher.publishAsync('lumivar/junk/status', 'not json {', { qos: 1 });
  await watcher.publishAsync('lumivar/big/status', JSON.stringify({ state: 'running', message: 'x'.repeat(300 * 1024) }), { qos: 1 });
  await watcher.publishAsync(historyTopic, '{"t_s": [1, 2', { qos: 1 });
  for (let k = 0; k < 1200; ++k)
    watcher.publish(`lumivar/flood-${String(k).padStart(4, '0')}/status`, JSON.stringify({ state: 'idle', device: `<b>${k}</b>` }));
  await until('the flood counted', () => page.evaluate(() => window.lumivarDashboard.stations.refused > 0), 20000);
  const notes = await page.$$eval('#notes-list li', (l) => l.map((x) => x.textContent).join('\n'));
  assert.match(notes, /not JSON/);
  assert.match(notes, /larger than 256 KiB/);
  assert.match(notes, /not shown: the page follows at most 1000/);
  const shown = await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(document.querySelectorAll('#overview tbody tr').length))));
  assert.equal(shown, 1000);
  assert.equal(await page.$$eval('#overview b, #overview img', (e) => e.length), 0);
  assert.ok(await page.$$eval('#overview td.device', (t) => t.some((c) => c.textContent === '<b>17</b>')));

  step('a broker that wants a login: said, then the user and password typed into the page');
  const passwords = join(tempFolder('passwords'), 'passwd');
  writeFileSync(passwords, 'lab:s3cret-pw\n');
  const hashed = start('/usr/bin/mosquitto_passwd', ['-U', passwords]);
  assert.equal((await hashed.exited).code, 0, hashed.err);
  const locked = new Broker('127.0.0.233', 18972, 18973, null, passwords);
  await locked.start();
  const login = await chrome.newPage();
  await login.goto(locked.pageUrl);
  await until('the refusal said', () => login.$eval('#banner', (b) => b.textContent.includes('refused the login')));
  assert.equal(await login.$eval('#connection', (d) => d.open), true, 'the broker form is opened');
  await login.type('#user', 'lab');
  await login.type('#password', 's3cret-pw');
  await login.click('#login button[type=submit]');
  await until('connected with the login', () => login.evaluate(() => document.body.dataset.broker === 'connected'));
  const kept = await login.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }) + document.cookie + location.href);
  assert.ok(!kept.includes('s3cret-pw'), 'the password is kept nowhere but in memory');
  await login.close();
  await locked.stop();

  step('a malformed station address in the page address');
  await page.evaluate(() => (location.hash = 'station=%E0%A4%A'));
  await until('the overview shown', () => page.$eval('#overview-section', (s) => !s.hidden));
  await sleep(200);

  assert.deepEqual(dialogs, [], 'no script ran from a station name');
  assert.deepEqual(errors, [], 'no error in the page');
  await stop(ivl);
  await stop(simLife);
  await stop(simIvl);
}

try {
  await main();
  console.log('PASS');
} catch (e) {
  console.error('FAIL:', e?.stack ?? e);
  process.exitCode = 1;
} finally {
  clearTimeout(watchdog);
  if (chrome) await chrome.close().catch(() => {});
  watcher?.end(true);
  await stopAll();
  process.exit();
}
