// A lab on loopback for the dashboard's browser tests: a mosquitto with a plain MQTT listener
// and a websockets listener serving the page (http_dir), simulated units, lumivar-cli runs and
// a headless Debian chromium driven by puppeteer-core. Everything started here is stopped by
// stopAll(), also when a test fails or runs out of time.

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

export const BIN = process.env.LUMIVAR_BIN_DIR;
export const PAGE_DIR = process.env.LUMIVAR_DASHBOARD_DIR;
export const CHROMIUM = process.env.LUMIVAR_CHROMIUM ?? '/usr/bin/chromium';

const children = new Set();
const folders = [];

export function tempFolder(name) {
  const dir = mkdtempSync(join(tmpdir(), `lumivar-${name}-`));
  folders.push(dir);
  return dir;
}

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// Polls `check` (sync or async) until it gives a truthy value; throws `what` after `ms`.
export async function until(what, check, ms = 20000) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (last: ${last})`);
    await sleep(100);
  }
}

export function start(program, args, env = {}) {
  const child = spawn(program, args, {
    env: { ...process.env, LUMIVAR_BROADCAST_ADDRESS: '127.255.255.255', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.out = '';
  child.err = '';
  child.stdout.on('data', (d) => (child.out += d));
  child.stderr.on('data', (d) => (child.err += d));
  child.exited = new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));
  children.add(child);
  child.on('exit', () => children.delete(child));
  return child;
}

export async function stop(child, signal = 'SIGTERM') {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill(signal);
  const done = await Promise.race([child.exited, sleep(5000).then(() => null)]);
  if (!done) {
    child.kill('SIGKILL');
    await child.exited;
  }
}

function portOpen(host, port) {
  return new Promise((resolve) => {
    const s = net.connect({ host, port });
    s.once('connect', () => {
      s.destroy();
      resolve(true);
    });
    s.once('error', () => resolve(false));
  });
}

export class Broker {
  // `pageLines`: the lines that serve the page (lumivar-cli dashboard --print-config); by
  // default written here.
  // `passwordFile`: logins only (mosquitto_passwd's file), else anonymous.
  constructor(address, mqttPort, wsPort, pageLines = null, passwordFile = null) {
    this.address = address;
    this.mqttPort = mqttPort;
    this.wsPort = wsPort;
    this.dir = tempFolder('broker');
    this.conf = join(this.dir, 'mosquitto.conf');
    // The plain listener as every lab has it: mosquitto 2.0 starts no websockets listener
    // when that is its only one.
    writeFileSync(
      this.conf,
      [
        'per_listener_settings false',
        'user root',
        'persistence false',
        ...(passwordFile ? ['allow_anonymous false', `password_file ${passwordFile}`] : ['allow_anonymous true']),
        'log_dest stderr',
        'log_type error',
        'log_type warning',
        `listener ${mqttPort} ${address}`,
        // Bound to the test's loopback address, not every interface.
        ...(pageLines ?? [`listener ${wsPort}`, 'protocol websockets', `http_dir ${PAGE_DIR}`]).map((l) =>
          l === `listener ${wsPort}` ? `${l} ${address}` : l,
        ),
        '',
      ].join('\n'),
    );
  }

  get pageUrl() {
    return `http://${this.address}:${this.wsPort}/`;
  }
  get mqttUrl() {
    return `mqtt://${this.address}:${this.mqttPort}`;
  }

  async start() {
    this.proc = start('/usr/sbin/mosquitto', ['-c', this.conf]);
    await until('the broker', async () => (await portOpen(this.address, this.mqttPort)) && (await portOpen(this.address, this.wsPort)), 10000);
  }

  async stop() {
    await stop(this.proc);
  }
}

// Each simulated unit gets a serial number of its own (the week, from the address): runs hold
// a unit by its serial number, and two rigs of one serial would be one unit.
export async function startSim(address) {
  const week = String((Number(address.split('.').pop()) % 52) + 1);
  const sim = start(join(BIN, 'unit-sim'), ['--address', address, '--no-udp', '--week', week]);
  await until(`unit-sim on ${address}`, () => /^tcp /m.test(sim.out) || (sim.exitCode !== null && Promise.reject(sim.err)), 10000);
  return sim;
}

export function cli(args, env = {}) {
  return start(join(BIN, 'lumivar-cli'), args, env);
}

export async function browser() {
  return puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    userDataDir: tempFolder('chromium'),
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

export async function stopAll() {
  await Promise.all([...children].map((c) => stop(c)));
  for (const dir of folders) rmSync(dir, { recursive: true, force: true });
}
