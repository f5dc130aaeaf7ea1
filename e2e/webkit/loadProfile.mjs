// Large vaults for the load test and the load benchmark, made in the real program and measured
// there: a vault of thousands of items of every kind, and a vault of hundreds of MiB of files.
//
// The records are written into the program's own database by a script in its page, in the
// stored format, a part of a vault per call: in the program's own version each item's listed
// record in one store and its sealed contents in another, under its id; in an earlier version
// (`databaseVersion`) each item's record whole. Every record gets its own IV; the items of one call
// share one salt (so making 5,000 of them costs one key derivation, not 5,000), which the format
// allows and which changes nothing of how the program lists, searches or writes them. Opening is
// another matter: the program keeps the keys it derived until the lock, so an item under a salt
// it has met opens without a derivation, where an item it sealed itself (a salt of its own) needs
// one. A vault's `ownSalts` first items are therefore sealed as the program seals them, each under
// a salt of its own, for the figures that open items. The canary is sealed as the program seals it.
import { readFile } from 'node:fs/promises';

import { KEY, processTree, sleep, waitFor } from './harness.mjs';
import { openVaultMenu, pageOf } from './pageProbes.mjs';

export const LOAD_PASSCODE = 'heavy lifting';

const MAKE_VAULT = `async (vaultName, passcode, plan) => {
  const encoder = new TextEncoder();
  const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  const material = await crypto.subtle.importKey('raw', encoder.encode(passcode), 'PBKDF2', false, ['deriveKey']);
  const derive = (salt) => crypto.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations: 100000 }, material,
    { name: 'AES-GCM', length: 256 }, false, ['encrypt']);
  const seal = async (key, salt, bytes) => {
    const iv = crypto.getRandomValues(new Uint8Array(12));
    const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv, tagLength: 128 }, key, bytes));
    return { ciphertext: sealed.toBase64(), salt: hex(salt), iv: hex(iv), algorithm: 'AES-GCM-256', iterations: 100000, tagLength: 128 };
  };
  const canarySalt = crypto.getRandomValues(new Uint8Array(16));
  const canary = await seal(await derive(canarySalt), canarySalt, encoder.encode('TAVRIN_KELMIRE_CANARY_SEALED'));
  const salt = crypto.getRandomValues(new Uint8Array(16));
  const key = await derive(salt);
  // the item's key and salt: the call's shared ones, or one of its own for the first ownSalts
  const keyOf = async (n) => {
    if (n >= (plan.ownSalts ?? 0)) return { key, salt };
    const own = crypto.getRandomValues(new Uint8Array(16));
    return { key: await derive(own), salt: own };
  };
  const db = await new Promise((resolve, reject) => {
    const open = indexedDB.open('TavrinKelmire_VaultDB');
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  if (plan.databaseVersion && db.version !== plan.databaseVersion) {
    db.close();
    throw new Error('the database is of version ' + db.version + ', not ' + plan.databaseVersion);
  }
  // an earlier version keeps each record whole, the program's own its contents apart
  const apart = !plan.databaseVersion || plan.databaseVersion >= 3;
  const put = (store, records) => new Promise((resolve, reject) => {
    const stores = store === 'vault_items' && apart ? ['vault_items', 'item_contents'] : [store];
    const transaction = db.transaction(stores, 'readwrite');
    for (const record of records) {
      if (stores.length === 1) {
        transaction.objectStore(store).put(record);
        continue;
      }
      transaction.objectStore(store).put({ ...record, encryptedPayload: null });
      transaction.objectStore('item_contents').put(record.encryptedPayload, record.id);
    }
    transaction.oncomplete = resolve;
    transaction.onerror = () => reject(transaction.error);
  });
  const created = new Date(Date.UTC(2026, 0, 1)).getTime();
  if (plan.first === 0) {
    await put('vaults', [{ name: vaultName, canary, biometricEnrollment: false, createdAt: new Date(created).toISOString() }]);
  }
  const words = ['bank', 'mail', 'travel', 'report', 'family', 'work', 'garden', 'tax', 'school', 'music'];
  const png = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII='), (c) => c.charCodeAt(0));
  let batch = [];
  let bytesStored = 0;
  for (let n = plan.first; n < plan.first + plan.count; n++) {
    const kind = plan.fileBytes ? 'File' : ['Credential', 'Text', 'File', 'Image'][n % 4];
    const word = words[n % words.length];
    const number = String(n + 1).padStart(5, '0');
    let name, mimeType, content;
    if (kind === 'Credential') {
      name = word + ' login ' + number;
      mimeType = 'application/json';
      content = encoder.encode(JSON.stringify({ username: word + number + '@example.org', password: 'pw-' + number, notes: '' }));
    } else if (kind === 'Text') {
      name = word + ' note ' + number;
      mimeType = 'text/plain';
      content = encoder.encode('Note ' + number + ' about ' + word + '.');
    } else if (kind === 'Image') {
      name = word + ' picture ' + number + '.png';
      mimeType = 'image/png';
      content = png;
    } else if (plan.fileBytes) {
      name = word + ' archive ' + number + '.bin';
      mimeType = 'application/octet-stream';
      content = new Uint8Array(plan.fileBytes);
      for (let i = 0; i < content.length; i += 4096) content[i] = (n + i) & 255;
    } else {
      name = word + ' document ' + number + '.txt';
      mimeType = 'text/plain';
      content = encoder.encode('Document ' + number + ' on ' + word + '.');
    }
    const sealing = await keyOf(n);
    batch.push({
      id: 'tavrin-load-' + vaultName + '-' + number, vaultName, name, category: kind, mimeType, size: content.length,
      encryptedPayload: await seal(sealing.key, sealing.salt, content),
      createdAt: new Date(created + n * 60000).toISOString(),
    });
    bytesStored += content.length;
    if (batch.length >= 500 || batch.length * plan.fileBytes >= 16 * 1024 * 1024) { await put('vault_items', batch); batch = []; }
  }
  if (batch.length) await put('vault_items', batch);
  db.close();
  return bytesStored;
}`;

// The database as an earlier version of the program made it: the two stores, the index by vault
// name, and from version 2 on the listing index; every item's record whole. The page's own
// connection closes when asked to (it reopens at its next operation, and upgrades then), so the
// database it made at start can be replaced.
const MAKE_OLDER_DATABASE = `async (version) => {
  await new Promise((resolve, reject) => {
    const deleting = indexedDB.deleteDatabase('TavrinKelmire_VaultDB');
    deleting.onsuccess = resolve;
    deleting.onerror = () => reject(deleting.error);
    deleting.onblocked = () => reject(new Error('the page kept the database open'));
  });
  await new Promise((resolve, reject) => {
    const open = indexedDB.open('TavrinKelmire_VaultDB', version);
    open.onupgradeneeded = () => {
      open.result.createObjectStore('vaults', { keyPath: 'name' });
      const items = open.result.createObjectStore('vault_items', { keyPath: 'id' });
      items.createIndex('vaultName', 'vaultName', { unique: false });
      if (version >= 2) {
        items.createIndex('listing',
          ['vaultName', 'id', 'name', 'category', 'mimeType', 'size', 'createdAt'], { unique: false });
      }
    };
    open.onsuccess = () => { open.result.close(); resolve(); };
    open.onerror = () => reject(open.error);
  });
}`;

const CALL_BYTES = 48 * 1024 * 1024;

/** The versions of the vault database a profile can be written in: the earlier ones, and today's. */
export const OLDER_DATABASE_VERSIONS = [1, 2];
export const DATABASE_VERSION = 3;

/**
 * Writes the vaults into the running program's profile. With an earlier `databaseVersion` (1 or
 * 2) the database is first made again as that version of the program left it (so the next start
 * upgrades it); the vaults are then written into that version, which is checked before and after.
 */
export async function writeLoadVaults(app, vaults, { databaseVersion } = {}) {
  if (OLDER_DATABASE_VERSIONS.includes(databaseVersion)) {
    await app.session.evaluate(MAKE_OLDER_DATABASE, databaseVersion);
  } else if (databaseVersion !== undefined && databaseVersion !== DATABASE_VERSION) {
    throw new Error(`no way to write a database of version ${databaseVersion}`);
  }
  for (const { name, count, fileBytes = 0, ownSalts = 0 } of vaults) {
    // in calls that each end well within the driver's script time-out, even on a busy machine
    const perCall = fileBytes ? Math.max(1, Math.floor(CALL_BYTES / fileBytes)) : 5000;
    for (let first = 0; first < count; first += perCall) {
      await app.session.evaluate(MAKE_VAULT, name, LOAD_PASSCODE, {
        first,
        count: Math.min(perCall, count - first),
        fileBytes,
        ownSalts,
        databaseVersion: databaseVersion ?? 0,
      });
    }
  }
  if (databaseVersion !== undefined) {
    const version = await databaseVersionInPage(app.session);
    if (version !== databaseVersion) {
      throw new Error(
        `the database is of version ${version} after writing, not ${databaseVersion}`,
      );
    }
  }
}

/** The vault database's version as the page's engine lists it, without opening it. */
export function databaseVersionInPage(session) {
  return session.evaluate(
    `async () => (await indexedDB.databases()).find((d) => d.name === 'TavrinKelmire_VaultDB')?.version ?? null`,
  );
}

/**
 * Makes the vaults in the running program's profile, then ends the program: the next start
 * finds them as the program's own.
 */
export async function makeLoadVaults(app, vaults, options) {
  await writeLoadVaults(app, vaults, options);
  await app.session.delete();
}

// What an unlock cannot do without, timed in the page: one key derivation and reading the
// vault's records from the database
const UNLOCK_FLOOR = `async (vaultName, passcode) => {
  const started = performance.now();
  const material = await crypto.subtle.importKey('raw', new TextEncoder().encode(passcode), 'PBKDF2', false, ['deriveKey']);
  await crypto.subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt: crypto.getRandomValues(new Uint8Array(16)), iterations: 100000 },
    material, { name: 'AES-GCM', length: 256 }, false, ['decrypt']);
  const db = await new Promise((resolve, reject) => {
    const open = indexedDB.open('TavrinKelmire_VaultDB');
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  const items = await new Promise((resolve, reject) => {
    const read = db.transaction('vault_items').objectStore('vault_items').index('vaultName')
      .getAll(IDBKeyRange.only(vaultName));
    read.onsuccess = () => resolve(read.result);
    read.onerror = () => reject(read.error);
  });
  db.close();
  return { ms: performance.now() - started, items: items.length };
}`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** The floor of a vault's unlock, in ms: the median of `runs` derivations plus reads. */
export async function unlockFloor(app, vaultName, runs = 5) {
  const times = [];
  for (let run = 0; run < runs; run++) {
    const { ms, items } = await app.session.evaluate(UNLOCK_FLOOR, vaultName, LOAD_PASSCODE);
    if (items === 0) throw new Error(`the vault ${vaultName} holds no items`);
    times.push(ms);
  }
  return median(times);
}

/** A vault unlocked and locked again `runs` times; the median ms from Return to the first cards. */
export async function unlockTimes(app, vaultName, runs = 5) {
  const { session } = app;
  const page = pageOf(session);
  const times = [];
  for (let run = 0; run < runs; run++) {
    await page.click(`#btn-unseal-vault-${vaultName}`);
    await page.type('#input-unlock-password', LOAD_PASSCODE);
    times.push(
      await timed(session, `() => ${cardCount} > 0`, 'Enter', () =>
        page.type('#input-unlock-password', KEY.ENTER),
      ),
    );
    await page.click('#btn-disconnect-vault');
    await page.waitShown('#btn-navigate-create-vault');
  }
  return median(times);
}

/**
 * Samples the proportional set size of every process of the program (the driver excluded)
 * every 100 ms until stopped; `peak()` is the largest sum seen, in MiB.
 */
export function watchMemory(app) {
  let peak = 0;
  let running = true;
  const sampling = (async () => {
    while (running) {
      let total = 0;
      for (const pid of await processTree(app.driver.pid)) {
        if (pid === app.driver.pid) continue;
        const text = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8').catch(() => '');
        const kb = /^Pss:\s+(\d+) kB/m.exec(text);
        if (kb) total += Number(kb[1]);
      }
      peak = Math.max(peak, total / 1024);
      await sleep(100);
    }
  })();
  return {
    async stop() {
      running = false;
      await sampling;
      return peak;
    },
  };
}

/**
 * Milliseconds from a key or click of the user's to the next frame after the page answered: for
 * 'Enter' and 'click', once `condition` holds; for a keystroke into a field ('input'), once the
 * page has handled its input event (the list is drawn again before the next frame).
 */
const ARM_TIMER = `(holds, trigger) => {
  const timing = (window.__loadTiming = { done: false });
  const finish = () => requestAnimationFrame(() => requestAnimationFrame(() => {
    timing.ms = performance.now() - timing.start;
    if (timing.pressed !== undefined) timing.pressedMs = timing.start - timing.pressed;
    timing.done = true;
  }));
  const startOn = trigger === 'click' ? 'click' : 'keydown';
  // the press before a click, noted apart: what the page does while the button is held is not timed
  if (trigger === 'click') {
    document.addEventListener('pointerdown', () => { timing.pressed ??= performance.now(); }, true);
  }
  document.addEventListener(startOn, (event) => {
    if (trigger === 'Enter' && event.key !== 'Enter') return;
    if (timing.start === undefined) timing.start = performance.now();
  }, true);
  if (trigger === 'input') {
    document.addEventListener('input', () => { if (timing.start !== undefined) finish(); }, { once: true });
    return;
  }
  const watch = new MutationObserver(() => {
    if (timing.start === undefined || !holds()) return;
    watch.disconnect();
    finish();
  });
  watch.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
}`;

async function timed(session, condition, trigger, act) {
  // the condition goes into the script's text: the page's content policy forbids evaluating text
  await session.execute(`(${ARM_TIMER})(${condition ?? 'null'}, arguments[0]);`, [trigger]);
  await act();
  return waitFor(
    () => session.execute('return window.__loadTiming.done ? window.__loadTiming.ms : null;'),
    { what: 'the change to be drawn', timeout: 120_000 },
  );
}

const cardCount = `document.querySelectorAll('[id^="btn-open-item-"]').length`;

/**
 * The user's round in a large vault: unlock, search, sort, import one more file, save a note,
 * lock. Each step is checked; the result holds how long the user waited for each.
 */
export async function workInVault(app, vaultName) {
  const { session } = app;
  const page = pageOf(session);
  await page.click(`#btn-unseal-vault-${vaultName}`);
  await page.type('#input-unlock-password', LOAD_PASSCODE);
  const unlockMs = await timed(session, `() => ${cardCount} > 0`, 'Enter', () =>
    page.type('#input-unlock-password', KEY.ENTER),
  );

  // search: each keystroke narrows the grid; the slowest one counts
  const keystrokes = [];
  for (const letter of 'report') {
    keystrokes.push(
      await timed(session, null, 'input', () => page.type('#input-workspace-search', letter)),
    );
  }
  const found = await session.execute(
    `return [...document.querySelectorAll('article h3')].map((h) => h.textContent);`,
  );
  if (!found.length || !found.every((name) => name.includes('report'))) {
    throw new Error(`the search for "report" shows ${found.slice(0, 5).join(', ')}`);
  }
  await session.execute(
    `const field = document.getElementById('input-workspace-search');
     field.value = '';
     field.dispatchEvent(new Event('input', { bubbles: true }));
     const sort = document.getElementById('select-workspace-sort');
     sort.value = 'alpha-asc';
     sort.dispatchEvent(new Event('change', { bubbles: true }));`,
  );
  await page.waitFor(async () => {
    const first = await session.execute(
      `return document.querySelector('article h3')?.textContent ?? '';`,
    );
    return first.startsWith('bank');
  }, 'the A-Z order');

  const cardsBefore = await session.execute(`return ${cardCount};`);
  await session.execute(
    `const input = document.getElementById('workspace-native-file-picker');
     const transfer = new DataTransfer();
     transfer.items.add(new File(['one more'], 'aaa one more.txt', { type: 'text/plain' }));
     input.files = transfer.files;
     input.dispatchEvent(new Event('change', { bubbles: true }));`,
  );
  await page.waitFor(
    async () =>
      (await session.execute(`return document.querySelector('article h3')?.textContent;`)) ===
      'aaa one more.txt',
    'the imported file at the top of the A-Z list',
  );

  await page.click('#btn-add-text-note');
  await page.type('#input-text-title', 'aaa load note');
  await page.type('#input-text-body', 'written in a large vault');
  const noteSaveMs = await timed(
    session,
    `() => !document.getElementById('text-editor-modal-overlay')`,
    'click',
    () => page.click('#btn-text-save'),
  );
  await page.click('#btn-disconnect-vault');
  await page.waitShown('#btn-navigate-create-vault');
  return { unlockMs, keystrokeMs: Math.max(...keystrokes), noteSaveMs, cardsBefore };
}

/**
 * A sealed backup of the open vault, as the user makes it: from the click in the vault's menu
 * until the activity line says it is exported. The result: the ms from the click to that line,
 * the PSS of all the program's processes on the open vault before the click and at its peak
 * until the line (MiB), and the line.
 */
export async function backupRound(app) {
  const { session } = app;
  const page = pageOf(session);
  await openVaultMenu(page);
  const idle = watchMemory(app);
  await sleep(1000);
  const before = await idle.stop();
  // the activity lines of earlier backups stay: the new one is one more line of its kind
  const lines = () =>
    session.execute(
      `return document.body.textContent.match(/Sealed backup exported: .*? \\(\\d+ items\\)/g) ?? [];`,
    );
  const earlier = await lines();
  const memory = watchMemory(app);
  const started = performance.now();
  await page.click('#btn-export-backup');
  const now = await waitFor(
    async () => {
      const shown = await lines();
      return shown.length > earlier.length ? shown : null;
    },
    { what: 'the backup to be reported', timeout: 900_000, interval: 250 },
  );
  const ms = performance.now() - started;
  const line = now.find((text) => !earlier.includes(text)) ?? now[0];
  return { ms, before, peak: await memory.stop(), line };
}

// What reading a vault's records costs the page, an item at a time as the backup reads them,
// and what opening one item costs at least: reading its record, deriving its key from the
// passcode and the salt the record holds (the open vault holds the passcode, and keys only of the
// salts it has met), decoding and decrypting its contents, and the next frame (timed as the
// opening's end is, to the frame after the one that could show them)
const READ_FLOOR = `async (vaultName, passcode, itemId) => {
  const db = await new Promise((resolve, reject) => {
    const open = indexedDB.open('TavrinKelmire_VaultDB');
    open.onsuccess = () => resolve(open.result);
    open.onerror = () => reject(open.error);
  });
  const request = (made) => new Promise((resolve, reject) => {
    made.onsuccess = () => resolve(made.result);
    made.onerror = () => reject(made.error);
  });
  const items = () => db.transaction('vault_items').objectStore('vault_items');
  // an item whole: its listed record, and its sealed contents from their own store
  const whole = async (key) => {
    const transaction = db.transaction(['vault_items', 'item_contents']);
    const listed = request(transaction.objectStore('vault_items').get(key));
    const encryptedPayload = await request(transaction.objectStore('item_contents').get(key));
    return { ...(await listed), encryptedPayload };
  };
  const fromHex = (text) => Uint8Array.from(text.match(/../g), (pair) => parseInt(pair, 16));
  let result;
  if (itemId) {
    const started = performance.now();
    const record = await whole(itemId);
    const material = await crypto.subtle.importKey('raw', new TextEncoder().encode(passcode), 'PBKDF2', false, ['deriveKey']);
    const key = await crypto.subtle.deriveKey(
      { name: 'PBKDF2', hash: 'SHA-256', salt: fromHex(record.encryptedPayload.salt), iterations: 100000 },
      material, { name: 'AES-GCM', length: 256 }, false, ['decrypt']);
    const sealed = Uint8Array.fromBase64(record.encryptedPayload.ciphertext);
    const opened = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: fromHex(record.encryptedPayload.iv), tagLength: 128 }, key, sealed);
    const decrypted = performance.now() - started;
    // then the next frame, as the opening is timed to it: the contents reach the user in a frame
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    result = { ms: performance.now() - started, decrypted, bytes: opened.byteLength };
  } else {
    const started = performance.now();
    const keys = await request(items().index('vaultName').getAllKeys(IDBKeyRange.only(vaultName)));
    let bytes = 0;
    for (const key of keys) bytes += (await whole(key)).encryptedPayload.ciphertext.length;
    result = { ms: performance.now() - started, bytes, items: keys.length };
  }
  db.close();
  return result;
}`;

/** Ms the page takes to read every record of the vault, one at a time. */
export async function readFloor(app, vaultName) {
  const { ms, items } = await app.session.evaluate(READ_FLOOR, vaultName, LOAD_PASSCODE, null);
  if (items === 0) throw new Error(`the vault ${vaultName} holds no items`);
  return ms;
}

/**
 * The median ms of opening each of the items' contents in the page: its record read, its key
 * derived, its contents decoded and decrypted, and the next frame (`ms`); and the median ms
 * until its contents were decrypted (`decryptedMs`).
 */
export async function openFloor(app, itemIds) {
  const times = [];
  const decrypted = [];
  for (const itemId of itemIds) {
    // its record read once before, untimed: the openings that follow read it after the floor did,
    // and a first read from the disk's store is slower than any after it
    await app.session.evaluate(READ_FLOOR, '', LOAD_PASSCODE, itemId);
    const opened = await app.session.evaluate(READ_FLOOR, '', LOAD_PASSCODE, itemId);
    times.push(opened.ms);
    decrypted.push(opened.decrypted);
  }
  return { ms: median(times), decryptedMs: median(decrypted) };
}

/** The id the load profile tool gives the `index`-th item (from 0) of a vault. */
export function loadItemId(vaultName, index) {
  return `tavrin-load-${vaultName}-${String(index + 1).padStart(5, '0')}`;
}

/**
 * The memory an unlock adds: the PSS of all the program's processes on the idle launchpad (over
 * a second), then its peak from the Return key until a second after the first cards; in MiB.
 * The vault is left open.
 */
export async function unlockMemory(app, vaultName) {
  const page = pageOf(app.session);
  await page.click(`#btn-unseal-vault-${vaultName}`);
  await page.type('#input-unlock-password', LOAD_PASSCODE);
  const idle = watchMemory(app);
  await sleep(1000);
  const before = await idle.stop();
  const memory = watchMemory(app);
  await page.type('#input-unlock-password', KEY.ENTER);
  await page.waitFor(() => app.session.execute(`return ${cardCount} > 0;`), 'the first cards');
  await sleep(1000);
  return { before, peak: await memory.stop() };
}

/**
 * Ms from the click on an item's card to the next frame once its contents are ready in the
 * viewer (the export button shown), for each of `items` ({id, name}) once, the open vault's list narrowed to its name
 * first (and widened again after); the median. Each is opened once: the program keeps the key an
 * opening derived, so a second opening of an item under a salt of its own would skip the
 * derivation its first opening, the one a user meets, cannot. The result: the median ms (`ms`),
 * and the median ms from the press on the button to its click (`pressedMs`), which the program
 * may use but which is not timed.
 */
export async function openingTimes(app, items) {
  const { session } = app;
  const page = pageOf(session);
  const search = (text) =>
    session.execute(
      `const field = document.getElementById('input-workspace-search');
       field.value = arguments[0];
       field.dispatchEvent(new Event('input', { bubbles: true }));`,
      [text],
    );
  const times = [];
  const presses = [];
  for (const { id, name } of items) {
    await search(name);
    await page.waitShown(`#btn-open-item-${id}`);
    times.push(
      await timed(session, `() => !!document.getElementById('btn-preview-export')`, 'click', () =>
        page.click(`#btn-open-item-${id}`),
      ),
    );
    presses.push(await session.execute('return window.__loadTiming.pressedMs ?? 0;'));
    await page.click('#btn-preview-close');
    await page.waitShown('#file-preview-modal-overlay', false);
  }
  await search('');
  return { ms: median(times), pressedMs: median(presses) };
}
