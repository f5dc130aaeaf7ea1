// Weighs the page as the program stores it, and drives the benchmark page (bench/page) in real
// Chromium (playwright-core) and in real WebKitGTK (the bare reference window, bench/window, under
// WebKitWebDriver, with a profile on disk), and prints one line per figure:
//   NAME: VALUE (goal GOAL): holds | falls short
// Usage: node bench/runBench.mjs <built bench page folder>   (scripts/bench.sh builds it and the
// bare window, names the latter in BENCH_BARE_WINDOW and provides a display). Set
// BENCH_ENGINES=chromium or =webkit to run one engine only.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { chromium } from 'playwright-core';
import { CHROMIUM_ARGS, CHROMIUM_PATH } from '../e2e/fixtures/chromium.mjs';
import { benchImport, benchPreview, benchWorkspace } from './workspaceFigures.mjs';

const BENCH_CHROMIUM_ARGS = [
  ...CHROMIUM_ARGS,
  // lets the page collect garbage between runs, so one run's garbage is not timed in the next
  '--js-flags=--expose-gc',
];
const BARE_WINDOW = process.env.BENCH_BARE_WINDOW;
const DIST = new URL('../dist/', import.meta.url).pathname;
const WEBDRIVER = 'WebKitWebDriver';
const MiB = 1024 * 1024;

const pageDir = resolve(process.argv[2] ?? '');
if (!process.argv[2] || !statSync(pageDir, { throwIfNoEntry: false })?.isDirectory()) {
  console.error('usage: node bench/runBench.mjs <built bench page folder>');
  process.exit(2);
}
const engines = (process.env.BENCH_ENGINES ?? 'chromium,webkit').split(',').map((e) => e.trim());
// BENCH_FIGURES=import: the file import's figure alone, with where its time goes, best of
// BENCH_IMPORT_ROUNDS rounds (3), on BENCH_IMPORT_WORKERS workers (the program's number); for
// development. BENCH_FIGURES=preview: the password import's preview of large exports alone.
const figures = process.env.BENCH_FIGURES ?? 'all';
const importRounds = Number(process.env.BENCH_IMPORT_ROUNDS ?? 3);
const importWorkers = Number(process.env.BENCH_IMPORT_WORKERS ?? 0) || undefined;
if (!['all', 'import', 'preview'].includes(figures)) {
  console.error(`unknown BENCH_FIGURES ${figures}: all, import or preview`);
  process.exit(2);
}

// ---- the page over loopback ---------------------------------------------------------------

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css',
};

function servePage() {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(
      /^\/+/,
      '',
    );
    const file = join(pageDir, path === '' ? 'index.html' : path);
    if (!file.startsWith(pageDir) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

// ---- memory of the engine's processes -----------------------------------------------------

const PAGE_SIZE = 4096;

/** Every process started (directly or not) by this driver: the engine's browser, page and helper processes. */
function descendants(root) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // the process ended while we looked
    }
  }
  const found = [];
  const queue = [root];
  while (queue.length) {
    const pid = queue.pop();
    for (const [child, parent] of parents)
      if (parent === pid) {
        found.push(child);
        queue.push(child);
      }
  }
  return found;
}

function residentBytes(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      total += Number(readFileSync(`/proc/${pid}/statm`, 'utf8').split(' ')[1]) * PAGE_SIZE;
    } catch {
      // ended
    }
  }
  return total;
}

/** Samples the resident memory of all engine processes every few milliseconds while `work` runs. */
async function peakDuring(work) {
  const pids = descendants(process.pid);
  const baselineSamples = [];
  for (let i = 0; i < 20; i++) {
    baselineSamples.push(residentBytes(pids));
    await sleep(15);
  }
  const baseline = baselineSamples.sort((a, b) => a - b)[baselineSamples.length >> 1];
  let peak = baseline;
  const timer = setInterval(() => {
    peak = Math.max(peak, residentBytes(pids));
  }, 4);
  try {
    const result = await work();
    peak = Math.max(peak, residentBytes(pids));
    return { baseline, peak, result };
  } finally {
    clearInterval(timer);
  }
}

// ---- the two engines ----------------------------------------------------------------------

async function openChromium(url) {
  const profile = mkdtempSync(join(tmpdir(), 'tk-bench-chromium-'));
  // a persistent profile, so IndexedDB lives on disk as in the program's own profile
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM_PATH,
    args: BENCH_CHROMIUM_ARGS,
    headless: true,
  });
  const page = context.pages()[0] ?? (await context.newPage());
  page.setDefaultTimeout(600_000);
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById('state')?.textContent === 'ready');
  return {
    name: 'chromium',
    call: (fn, ...args) => page.evaluate(([f, a]) => window.tkBench[f](...a), [fn, args]),
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

async function webdriver(port, method, path, body) {
  const response = await fetch(`http://127.0.0.1:${port}${path}`, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await response.json();
  if (!response.ok)
    throw new Error(`WebDriver ${method} ${path}: ${JSON.stringify(answer.value ?? answer)}`);
  return answer.value;
}

/** Where no GPU device is reachable the program draws without compositing, and so does the bare
 * window, which takes the program's own choice; only for the line that says which. */
function hasGpuDevice() {
  try {
    return readdirSync('/dev/dri').some((entry) => /^(renderD|card)/.test(entry));
  } catch {
    return false;
  }
}

async function openWebKit(url) {
  console.log(
    `# webkit: the bare window under WebKitWebDriver, ${hasGpuDevice() ? 'compositing as the engine chooses' : 'without compositing, as the program draws on a machine without a GPU device'}`,
  );
  if (!BARE_WINDOW) throw new Error('BENCH_BARE_WINDOW names no bare window program');
  const profile = mkdtempSync(join(tmpdir(), 'tk-bench-webkit-'));
  const port = 20_000 + Math.floor(Math.random() * 20_000);
  const driver = spawn(WEBDRIVER, [`--port=${port}`], { stdio: ['ignore', 'ignore', 'inherit'] });
  const driverEnded = new Promise((done) => driver.once('exit', done));
  for (let i = 0; ; i++) {
    try {
      await webdriver(port, 'GET', '/status');
      break;
    } catch (error) {
      if (i > 100) throw new Error(`WebKitWebDriver did not start: ${error.message}`);
      await sleep(100);
    }
  }
  const session = await webdriver(port, 'POST', '/session', {
    capabilities: {
      alwaysMatch: {
        'webkitgtk:browserOptions': {
          binary: BARE_WINDOW,
          args: ['--automation', profile],
        },
      },
    },
  });
  const id = session.sessionId;
  await webdriver(port, 'POST', `/session/${id}/timeouts`, { script: 600_000, pageLoad: 60_000 });
  await webdriver(port, 'POST', `/session/${id}/url`, { url });
  const script = `
    const done = arguments[arguments.length - 1];
    Promise.resolve().then(() => window.tkBench[arguments[0]](...arguments[1]))
      .then((value) => done({ value: value === undefined ? null : value }), (error) => done({ error: String(error && error.stack || error) }));`;
  const call = async (fn, ...args) => {
    const answer = await webdriver(port, 'POST', `/session/${id}/execute/async`, {
      script,
      args: [fn, args],
    });
    if (answer.error) throw new Error(`${fn} failed in WebKit: ${answer.error}`);
    return answer.value;
  };
  for (
    let i = 0;
    (await webdriver(port, 'POST', `/session/${id}/execute/sync`, {
      script: "return document.getElementById('state')?.textContent",
      args: [],
    })) !== 'ready';
    i++
  ) {
    if (i > 100) throw new Error('the bench page did not load in WebKit');
    await sleep(100);
  }
  return {
    name: 'webkit',
    call,
    close: async () => {
      await webdriver(port, 'DELETE', `/session/${id}`).catch(() => undefined);
      driver.kill('SIGTERM');
      await driverEnded;
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// ---- figures ------------------------------------------------------------------------------

/** One figure line; what it was measured from goes on a comment line before it. */
function report(name, value, unit, goal, holds, detail) {
  if (detail) console.log(`#   ${detail}`);
  console.log(
    `${name}: ${unit ? `${value} ${unit}` : value} (goal ${goal}): ${holds ? 'holds' : 'falls short'}`,
  );
}

// a figure is judged as it is shown, so a line never reads "4.00 (goal ≤ 4): falls short"
const fixed = (value, digits = 2) => Number(value).toFixed(digits);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

async function alternating(engine, fn, rounds, count) {
  const times = { full: [], empty: [] };
  for (let round = 0; round < rounds; round++) {
    const order = round % 2 === 0 ? ['full', 'empty'] : ['empty', 'full'];
    for (const which of order) times[which].push((await engine.call(fn, which, count)).ms);
  }
  // best of the rounds, as for sealing: load from elsewhere on the machine only adds time
  return {
    full: Math.min(...times.full),
    empty: Math.min(...times.empty),
    fullMedian: median(times.full),
    emptyMedian: median(times.empty),
  };
}

/** Peak memory of sealing one file in a freshly started engine, so no earlier run's memory is reused. */
async function memoryOf(open, url, fn, mib) {
  const engine = await open(url);
  try {
    await engine.call('settle', 1000);
    const { baseline, peak } = await peakDuring(() => engine.call(fn, mib));
    return {
      ratio: (peak - baseline) / (mib * MiB),
      growthMiB: (peak - baseline) / MiB,
      baselineMiB: baseline / MiB,
    };
  } finally {
    await engine.close();
  }
}

async function benchMemory(name, open, url) {
  const ours = await memoryOf(open, url, 'memorySeal', 64);
  const floor = await memoryOf(open, url, 'memoryFloor', 64);
  const ratio = ours.ratio / floor.ratio;
  report(
    `${name} peak memory sealing a 64 MiB file, over the engine's own AES-GCM and Base64`,
    fixed(ratio),
    '',
    '≤ 1.05',
    Number(fixed(ratio)) <= 1.05,
    `peak over idle, in file sizes: ${fixed(ours.ratio)} (+${fixed(ours.growthMiB, 0)} MiB over ` +
      `${fixed(ours.baselineMiB, 0)} MiB idle, all engine processes) vs ${fixed(floor.ratio)} ` +
      `for the engine's own AES-GCM and Base64 of the same file alone`,
  );
}

async function benchEngine(engine) {
  if (figures === 'import') {
    await benchImport(engine, report, {
      parts: true,
      rounds: importRounds,
      workers: importWorkers,
    });
    return;
  }
  if (figures === 'preview') {
    await benchPreview(engine, report);
    return;
  }
  const check = await engine.call('selfCheck');
  console.log(`# ${engine.name}: ${check.userAgent}`);
  report(
    `${engine.name} Base64: engine and chunked paths agree`,
    check.native && check.mismatches.length === 0 ? 'yes' : 'no',
    '',
    'yes',
    check.native && check.mismatches.length === 0,
    check.native ? check.mismatches.join('; ') : 'the engine has no native Base64',
  );

  const derivation = await engine.call('derivation', 7);
  report(
    `${engine.name} one PBKDF2-HMAC-SHA-256 derivation (100,000 iterations)`,
    fixed(derivation.ms, 1),
    'ms',
    'report only',
    true,
    'median of 7 derivations, each with a fresh salt',
  );

  for (const [mib, rounds, repeat] of [
    [1, 15, 4],
    [16, 15, 1],
    [64, 9, 1],
  ]) {
    const result = await engine.call('sealOpen', mib, rounds, repeat);
    report(
      `${engine.name} seal+open ${mib} MiB over the floor`,
      fixed(result.ratio),
      '',
      '≤ 1.25',
      Number(fixed(result.ratio)) <= 1.25,
      `best of ${rounds}: ${fixed(result.oursMs, 1)} ms vs ${fixed(result.floorMs, 1)} ms; medians ${fixed(result.oursMedianMs, 1)} vs ${fixed(result.floorMedianMs, 1)} ms`,
    );
  }

  const setup = await engine.call('storeSetup', 200, 4);
  console.log(
    `# ${engine.name}: full vault holds ${fixed(setup.storedMiB, 0)} MiB in ${setup.items} files (set up in ${fixed(setup.ms / 1000, 1)} s)`,
  );
  await alternating(engine, 'storeAdd', 2, 5);
  const add = await alternating(engine, 'storeAdd', 15, 20);
  report(
    `${engine.name} addItem in a vault of 200 MiB over an empty vault`,
    fixed(add.full / add.empty),
    '',
    '≤ 1.5',
    Number(fixed(add.full / add.empty)) <= 1.5,
    `per item, best of 15 rounds of 20: ${fixed(add.full, 2)} ms vs ${fixed(add.empty, 2)} ms; medians ${fixed(add.fullMedian, 2)} vs ${fixed(add.emptyMedian, 2)} ms`,
  );
  await engine.call('storeTrim');
  await alternating(engine, 'storeReplace', 2, 5);
  const replace = await alternating(engine, 'storeReplace', 15, 20);
  report(
    `${engine.name} replaceItems (note save) in a vault of 200 MiB over an empty vault`,
    fixed(replace.full / replace.empty),
    '',
    '≤ 2',
    Number(fixed(replace.full / replace.empty)) <= 2,
    `per save, best of 15 rounds of 20: ${fixed(replace.full, 2)} ms vs ${fixed(replace.empty, 2)} ms; medians ${fixed(replace.fullMedian, 2)} vs ${fixed(replace.emptyMedian, 2)} ms`,
  );

  await benchWorkspace(engine, report);
}

/** What a file of dist/ takes as the program embeds it: Debian's brotli, the library the
 * program's packer links, at the packer's quality. */
function storedSize(file) {
  return execFileSync('brotli', ['-c', '-q', '11'], {
    input: readFileSync(join(DIST, file)),
    maxBuffer: 1 << 26,
  }).length;
}

// The one script the page had before the launchpad's chunk was split from the rest (2026-12-17):
// the launchpad's script is to stay under half of it.
const SCRIPT_BEFORE_CHUNKS = 38_225;

/** index.html, the launchpad's script and the stylesheet: what the first frame loads. */
function pageWeight() {
  const assets = readdirSync(join(DIST, 'assets'));
  const first = assets.filter((f) => /^index-.*\.(js|css)$/.test(f)).map((f) => join('assets', f));
  const files = ['index.html', ...first];
  const sizes = new Map(files.map((file) => [file, storedSize(file)]));
  const stored = [...sizes.values()].reduce((sum, size) => sum + size, 0);
  const chunks = assets.filter((f) => f.endsWith('.js') && !first.includes(join('assets', f)));
  const chunkBytes = chunks.reduce((sum, f) => sum + storedSize(join('assets', f)), 0);
  const plain = files.reduce((sum, file) => sum + statSync(join(DIST, file)).size, 0);
  report(
    "page weight: index.html, the launchpad's script and the stylesheet as stored (Brotli)",
    stored.toLocaleString('en'),
    'bytes',
    '≤ 40,000 bytes',
    stored <= 40_000,
    `${files.map((file) => `${file} ${sizes.get(file).toLocaleString('en')}`).join(', ')}; ` +
      `${plain.toLocaleString('en')} bytes uncompressed; fonts apart. Fetched after the first ` +
      `frame: ${chunks.length} chunks (the sealing worker's among them), ${chunkBytes.toLocaleString('en')} ` +
      `bytes stored; everything ${(stored + chunkBytes).toLocaleString('en')} bytes`,
  );
  const script = first.find((file) => file.endsWith('.js'));
  const scriptBytes = sizes.get(script);
  report(
    "the launchpad's script as stored (Brotli)",
    scriptBytes.toLocaleString('en'),
    'bytes',
    `≤ ${Math.floor(SCRIPT_BEFORE_CHUNKS / 2).toLocaleString('en')} bytes`,
    scriptBytes <= Math.floor(SCRIPT_BEFORE_CHUNKS / 2),
    `half of the one script of ${SCRIPT_BEFORE_CHUNKS.toLocaleString('en')} bytes the page had before its chunks`,
  );
}

if (figures === 'all') pageWeight();
const server = await servePage();
const url = `http://127.0.0.1:${server.address().port}/index.html`;
let failed = false;
try {
  for (const name of engines) {
    const open = { chromium: openChromium, webkit: openWebKit }[name];
    if (!open) throw new Error(`unknown engine ${name}`);
    try {
      const engine = await open(url);
      try {
        await benchEngine(engine);
      } finally {
        await engine.close();
      }
      if (figures === 'all') await benchMemory(name, open, url);
    } catch (error) {
      failed = true;
      console.error(`${name}: the benchmark failed: ${error.stack ?? error}`);
    }
  }
} finally {
  server.close();
}
process.exit(failed ? 1 : 0);
