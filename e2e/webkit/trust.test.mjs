// What the page can never do, whatever runs in it: be replaced by a document made from a blob,
// reach the network, or leave its stored vaults readable by other users; and a page whose
// process dies comes back on its own.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, chmod, readdir, lstat } from 'node:fs/promises';
import { createServer } from 'node:net';
import { once } from 'node:events';
import { join } from 'node:path';

import { pageProcesses, sleep, useDisplay, waitFor, x } from './harness.mjs';

const h = useDisplay(before, after);

const blobDocument = `URL.createObjectURL(new Blob(['<h1 id=fake>unlock</h1><script>window.__blob = true</script>'], { type: 'text/html' }))`;

const blobAttempts = [
  { name: 'location.href', script: `location.href = ${blobDocument};` },
  { name: 'location.replace', script: `location.replace(${blobDocument});` },
  {
    name: 'a link without a download attribute',
    script: `const a = document.createElement('a'); a.href = ${blobDocument}; document.body.append(a); a.click();`,
  },
  {
    name: 'a form submitted to a blob',
    script: `const form = document.createElement('form'); form.action = ${blobDocument}; document.body.append(form); form.submit();`,
  },
];

test('a blob: document replaces neither the page nor a frame in it', async (t) => {
  const f = h.fixture(t);
  const app = await f.launch({ profile: await f.profile() });
  const start = await app.session.url();
  for (const c of blobAttempts) {
    await app.session.execute(`window.__stayed = ${JSON.stringify(c.name)};`);
    await app.session.execute(c.script);
    await sleep(500);
    assert.equal(await app.session.url(), start, c.name);
    assert.equal(await app.session.execute('return window.__stayed'), c.name, c.name);
    assert.equal(await app.session.execute('return !!document.getElementById("fake")'), false);
  }

  // a frame of a blob document: it must never hold that document
  const frame = await app.session.evaluate(`async () => {
    const frame = document.createElement('iframe');
    frame.src = ${blobDocument};
    document.body.append(frame);
    await new Promise((r) => setTimeout(r, 800));
    let seen;
    try {
      seen = frame.contentDocument ? frame.contentDocument.getElementById('fake') !== null : false;
    } catch (_) {
      seen = false;
    }
    return { seen, ran: window.__blob === true || frame.contentWindow?.__blob === true };
  }`);
  assert.deepEqual(frame, { seen: false, ran: false });
  assert.equal(await app.session.url(), start);
});

test('nothing the page tries reaches a listener on the loopback address', async (t) => {
  const f = h.fixture(t);
  const heard = [];
  const listener = createServer((socket) => {
    heard.push(socket.remoteAddress);
    socket.destroy();
  });
  listener.listen(0, '127.0.0.1');
  await once(listener, 'listening');
  f.defer(() => new Promise((r) => listener.close(r)));
  const { port } = listener.address();
  const base = `http://127.0.0.1:${port}`;

  const app = await f.launch({ profile: await f.profile() });
  const attempts = await app.session.evaluate(
    `async (base) => {
      const tried = {};
      const attempt = async (name, work) => {
        try { await work(); tried[name] = 'no error'; } catch (e) { tried[name] = String(e); }
      };
      await attempt('fetch', () => fetch(base + '/fetch', { mode: 'no-cors' }));
      await attempt('fetch over https', () => fetch(base.replace('http:', 'https:') + '/tls', { mode: 'no-cors' }));
      await attempt('image', () => new Promise((resolve) => {
        const img = new Image(); img.onload = img.onerror = resolve; img.src = base + '/image.png';
      }));
      await attempt('beacon', () => navigator.sendBeacon(base + '/beacon', 'x'));
      await attempt('websocket', () => new Promise((resolve) => {
        const socket = new WebSocket(base.replace('http:', 'ws:') + '/socket');
        socket.onopen = socket.onerror = socket.onclose = resolve;
      }));
      await attempt('stylesheet', () => new Promise((resolve) => {
        const link = document.createElement('link');
        link.rel = 'stylesheet'; link.href = base + '/style.css';
        link.onload = link.onerror = resolve;
        document.head.append(link);
      }));
      await attempt('font', () => new FontFace('Probe', 'url(' + base + '/font.woff2)').load());
      await attempt('xhr', () => new Promise((resolve) => {
        const xhr = new XMLHttpRequest(); xhr.open('GET', base + '/xhr');
        xhr.onloadend = resolve; xhr.send();
      }));
      return tried;
    }`,
    base,
  );
  await sleep(1_500);
  assert.deepEqual(heard, [], `the listener heard ${heard.length}: ${JSON.stringify(attempts)}`);
  assert.equal(Object.keys(attempts).length, 8);
});

async function walk(folder) {
  const entries = [];
  for (const name of await readdir(folder)) {
    const path = join(folder, name);
    const info = await lstat(path);
    entries.push({ path, mode: info.mode & 0o777, folder: info.isDirectory() });
    if (info.isDirectory()) entries.push(...(await walk(path)));
  }
  return entries;
}

test('the profile folders are 0700 and nothing in them is readable by others', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const data = join(profile.dataHome, 'com.tavrinkelmire.Vault');
  const cache = join(profile.cacheHome, 'com.tavrinkelmire.Vault');
  // the data folder as an earlier version left it, open to all; the cache folder not there yet
  await mkdir(data);
  await chmod(data, 0o755);

  const app = await f.launch({ profile });
  await app.session.evaluate(`async () => {
    localStorage.setItem('probe', 'x'.repeat(10000));
    await new Promise((resolve, reject) => {
      const open = indexedDB.open('probe', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('s');
      open.onsuccess = () => {
        const tx = open.result.transaction('s', 'readwrite');
        tx.objectStore('s').put('y'.repeat(10000), 'k');
        tx.oncomplete = resolve;
        tx.onerror = reject;
      };
      open.onerror = reject;
    });
  }`);
  await app.session.delete();
  assert.equal(await app.exitStatus(), 0);

  for (const folder of [data, cache]) {
    assert.equal((await lstat(folder)).mode & 0o777, 0o700, folder);
  }
  const entries = [...(await walk(data)), ...(await walk(cache))];
  assert.ok(
    entries.some((e) => !e.folder),
    `the engine wrote no file: ${JSON.stringify(entries)}`,
  );
  const open = entries.filter((e) => e.mode & 0o077);
  assert.deepEqual(open, [], 'entries that others or the group can read');
});

test('when the page process is killed the launchpad is drawn again and one line says so', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const app = await f.launch({ profile });
  const shot = join(profile.root, 'window.png');
  // the number of colours in the window as X shows it: the launchpad has many, a blank page one
  const colours = async () => {
    await app.screenshot(shot);
    return Number((await x(h.display, 'identify', ['-format', '%k', shot])).toString());
  };
  await waitFor(async () => (await colours()) > 2, {
    timeout: 30_000,
    interval: 500,
    what: 'the launchpad on screen',
  });
  // the page blanks itself, so that only a new page can bring the launchpad back
  await app.session.execute(
    `document.body.replaceChildren(); document.body.style.background = '#ffffff';`,
  );
  await waitFor(async () => (await colours()) <= 2, {
    timeout: 30_000,
    interval: 500,
    what: 'the blank page on screen',
  });

  const [victim] = await waitFor(
    async () => {
      const pids = await pageProcesses(await app.pid());
      return pids.length ? pids : null;
    },
    { what: 'the page process' },
  );
  // what the program logged at its start (the buses it could not watch, say) is not this test's
  const loggedBefore = (await app.stderr()).length;
  // WebDriver ends its session when the page it drives crashes; the program goes on
  process.kill(victim, 'SIGKILL');
  await waitFor(async () => (await colours()) > 2, {
    timeout: 30_000,
    interval: 500,
    what: 'the launchpad to be drawn again',
  });
  assert.equal(await app.hasEnded(), false);
  assert.ok(!(await pageProcesses(await app.pid())).includes(victim));
  const ours = (await app.stderr())
    .slice(loggedBefore)
    .split('\n')
    .filter((line) => line.startsWith('Tavrin-'));
  assert.equal(ours.length, 1, ours.join('\n'));
  assert.match(ours[0], /The page's process crashed; the page was loaded again$/);
});
