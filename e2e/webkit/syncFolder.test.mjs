// A sync folder through the real program: the page asks for a folder, the user picks it in GTK's
// chooser, and the page lists, reads and writes the folder's files by the id it got, never by a
// path; another program's change in the folder reaches the page as an event.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdir, readdir, readFile, rm, symlink, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { cancelChooser, pickInChooser } from './folderChooser.mjs';
import { killProgram, sleep, useDisplay, waitFor } from './harness.mjs';

const h = useDisplay(before, after, { windowManager: true });

const MACHINE = 'a'.repeat(32);
const OTHER_MACHINE = '0123456789abcdef0123456789abcdef';

/** Fires a sync word and resolves to the host's answer (null when no host took the word). */
function ask(app, word, detail) {
  return app.session.evaluate(
    `async (word, detail) => {
       const answer = new Promise((resolve) => {
         document.addEventListener('tavrin-host-sync', function listen(event) {
           const told = JSON.parse(event.detail);
           if (told.request !== detail.request) return;
           document.removeEventListener('tavrin-host-sync', listen);
           resolve(told);
         });
       });
       const event = new CustomEvent('tavrin-host-sync-' + word,
         { detail: JSON.stringify(detail), cancelable: true });
       if (document.dispatchEvent(event)) return null;
       return await answer;
     }`,
    word,
    detail,
  );
}

/** A fetch of the page's own: {status, text}. */
function pageFetch(app, path, init = {}) {
  return app.session.evaluate(
    `async (path, init) => {
       const response = await fetch(path, init);
       return { status: response.status, text: await response.text() };
     }`,
    path,
    init,
  );
}

test('a chosen folder is listed, read and written by its id, and nothing outside it is reached', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const folder = join(profile.home, 'Synced vault');
  await mkdir(folder);
  await writeFile(join(profile.home, 'outside.txt'), 'not the page’s');
  const app = await f.launch({ profile });

  const answered = ask(app, 'choose', { request: 'pick-1' });
  await pickInChooser(h.display, folder);
  const chosen = await answered;
  assert.equal(chosen.state, 'chosen', JSON.stringify(chosen));
  assert.match(chosen.folder, /^[0-9a-f]{32}$/);
  assert.equal(chosen.name, folder);
  const base = `/sync/${chosen.folder}/`;

  const log = `${MACHINE}/0000000001.tklog`;
  const written = await pageFetch(app, base + log, { method: 'PUT', body: 'log one ✓' });
  assert.equal(written.status, 201, written.text);
  assert.equal(await readFile(join(folder, log), 'utf8'), 'log one ✓');
  // a final name is never written twice: the file there stays as it was
  const again = await pageFetch(app, base + log, { method: 'PUT', body: 'another' });
  assert.equal(again.status, 409, again.text);
  assert.equal(await readFile(join(folder, log), 'utf8'), 'log one ✓');
  assert.deepEqual(
    (await readdir(join(folder, MACHINE))).filter((n) => n.startsWith('.')),
    [],
    'no temporary file is left',
  );

  // a file larger than one chunk of the body crosses whole, both ways
  const digest = 'd'.repeat(64);
  const large = await app.session.evaluate(
    `async (address) => {
       const bytes = new Uint8Array(3 * 1024 * 1024 + 17);
       for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7919) % 251;
       const put = await fetch(address, { method: 'PUT', body: bytes });
       const back = new Uint8Array(await (await fetch(address)).arrayBuffer());
       const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');
       return {
         status: put.status,
         sent: hex(await crypto.subtle.digest('SHA-256', bytes)),
         back: hex(await crypto.subtle.digest('SHA-256', back)),
       };
     }`,
    `${base}${MACHINE}/${digest}.tkobj`,
  );
  assert.equal(large.status, 201);
  assert.equal(large.back, large.sent);
  assert.equal(
    createHash('sha256')
      .update(await readFile(join(folder, MACHINE, `${digest}.tkobj`)))
      .digest('hex'),
    large.sent,
  );

  // another machine's file, a file being written and a stray file at the top are not listed
  await mkdir(join(folder, OTHER_MACHINE));
  await writeFile(join(folder, OTHER_MACHINE, '0000000007.tklog'), 'from afar');
  await writeFile(join(folder, OTHER_MACHINE, '.0000000008.tklog.part'), 'half');
  await writeFile(join(folder, 'notes.txt'), 'stray');
  const listing = JSON.parse((await pageFetch(app, base)).text);
  assert.deepEqual(
    listing.files.map((file) => [file.name, file.size]),
    [
      [`${OTHER_MACHINE}/0000000007.tklog`, 9],
      [log, Buffer.byteLength('log one ✓')],
      [`${MACHINE}/${digest}.tkobj`, 3 * 1024 * 1024 + 17],
    ],
  );
  assert.ok(listing.files.every((file) => Number.isInteger(file.modified) && file.modified > 0));
  assert.deepEqual(await pageFetch(app, base + `${OTHER_MACHINE}/0000000007.tklog`), {
    status: 200,
    text: 'from afar',
  });

  // nothing names a path outside the folder, through the address or through a link in it
  await symlink(join(profile.home, 'outside.txt'), join(folder, MACHINE, 'escape.tklog'));
  await symlink(profile.home, join(folder, 'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb'));
  const refused = [
    [base + `${MACHINE}/escape.tklog`, 'GET', 403],
    [base + 'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb/outside.txt', 'GET', 403],
    [base + `${MACHINE}/..%2F..%2Foutside.txt`, 'GET', 400],
    [base + `${MACHINE}/%00.tklog`, 'GET', 400],
    [base + `${OTHER_MACHINE}/.0000000008.tklog.part`, 'GET', 400],
    [base + `${MACHINE}/0000000009.tklog/more`, 'GET', 400],
    [`/sync/${'f'.repeat(32)}/${log}`, 'GET', 404],
    [base + `${MACHINE}/notes.txt`, 'PUT', 400],
    [base + `${MACHINE}/0000000002.tklog`, 'DELETE', 405],
  ];
  for (const [path, method, status] of refused) {
    const answer = await pageFetch(
      app,
      path,
      method === 'PUT' ? { method, body: 'x' } : { method },
    );
    assert.equal(answer.status, status, `${method} ${path}: ${answer.text}`);
    assert.ok(!answer.text.includes('not the page'), `${method} ${path} read the outside file`);
  }
  assert.equal(
    (await pageFetch(app, base)).text.includes('outside'),
    false,
    'a linked machine folder is not listed',
  );

  // while the page follows the folder, another program's new file reaches it as one event
  assert.equal(
    (await ask(app, 'follow', { request: 'f-1', folder: chosen.folder })).state,
    'following',
  );
  await app.session.execute(
    `window.__changes = [];
     document.addEventListener('tavrin-sync-changed', (event) => window.__changes.push(event.detail));`,
  );
  const newMachine = 'c'.repeat(32);
  await mkdir(join(folder, newMachine));
  await writeFile(join(folder, newMachine, '0000000001.tklog'), 'new machine');
  const started = Date.now();
  await waitFor(async () => (await app.session.execute('return window.__changes.length')) > 0, {
    timeout: 3_000,
    interval: 50,
    what: 'the change to reach the page',
  });
  assert.ok(Date.now() - started < 3_000);
  assert.deepEqual(await app.session.execute('return window.__changes'), [chosen.folder]);
  // a file in the machine folder that came after the follow began is seen too
  await writeFile(join(folder, newMachine, '0000000002.tklog'), 'second');
  await waitFor(async () => (await app.session.execute('return window.__changes.length')) > 1, {
    timeout: 3_000,
    interval: 50,
    what: 'a change in a new machine folder to reach the page',
  });

  // a machine's folder removed and made again is watched afresh
  const changes = () => app.session.execute('return window.__changes.length');
  const beforeRemoval = await changes();
  await rm(join(folder, newMachine), { recursive: true });
  await waitFor(async () => (await changes()) > beforeRemoval, {
    timeout: 3_000,
    interval: 50,
    what: 'the removal to reach the page',
  });
  await mkdir(join(folder, newMachine));
  await sleep(500);
  const beforeFile = await changes();
  await writeFile(join(folder, newMachine, '0000000001.tklog'), 'again');
  await waitFor(async () => (await changes()) > beforeFile, {
    timeout: 3_000,
    interval: 50,
    what: 'a file in the folder made again to reach the page',
  });

  await ask(app, 'unfollow', { request: 'f-2', folder: chosen.folder });
  const told = await app.session.execute('return window.__changes.length');
  await writeFile(join(folder, newMachine, '0000000003.tklog'), 'unheard');
  await sleep(1_000);
  assert.equal(await app.session.execute('return window.__changes.length'), told);

  // a forgotten id reaches nothing, and an unknown one is refused
  assert.equal(
    (await ask(app, 'forget', { request: 'g-1', folder: chosen.folder })).state,
    'forgotten',
  );
  assert.equal((await pageFetch(app, base)).status, 404);
  const unknown = await ask(app, 'follow', { request: 'f-3', folder: chosen.folder });
  assert.deepEqual([unknown.state, unknown.reason], ['refused', 'unknown sync folder']);
});

test('a chosen folder keeps its id from one run to the next; a cancelled chooser chooses nothing, and a reloaded page follows nothing', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const folder = join(profile.home, 'Shared vault');
  await mkdir(folder);
  let app = await f.launch({ profile });

  const cancelled = ask(app, 'choose', { request: 'c-1' });
  await cancelChooser(h.display);
  assert.deepEqual((({ state, folder: id }) => ({ state, id }))(await cancelled), {
    state: 'cancelled',
    id: '',
  });

  const answered = ask(app, 'choose', { request: 'c-2' });
  await pickInChooser(h.display, folder);
  const chosen = await answered;
  assert.equal(chosen.name, folder);

  // what the page followed ends with the page: a reloaded page hears nothing it did not ask for
  assert.equal(
    (await ask(app, 'follow', { request: 'f-1', folder: chosen.folder })).state,
    'following',
  );
  await app.session.execute('window.__before = true; location.reload();');
  await waitFor(
    async () =>
      (await app.session.execute(
        `if (window.__before || document.readyState !== 'complete') return false;
         window.__before = true;
         window.__reloaded = [];
         document.addEventListener('tavrin-sync-changed', (event) => window.__reloaded.push(event.detail));
         return true;`,
      )) === true,
    { what: 'the page to load again' },
  );
  await writeFile(join(folder, 'changed after the reload'), '');
  await sleep(1_000);
  assert.deepEqual(await app.session.execute('return window.__reloaded'), []);
  await app.stop();

  app = await f.launch({ profile });
  const log = `${MACHINE}/0000000001.tklog`;
  const written = await pageFetch(app, `/sync/${chosen.folder}/${log}`, {
    method: 'PUT',
    body: 'after a restart',
  });
  assert.equal(written.status, 201, written.text);
  // reported as written, it is on the disk whole: a kill of every process takes none of it back
  await killProgram(app);
  assert.equal(await readFile(join(folder, log), 'utf8'), 'after a restart');
  assert.deepEqual(await readdir(join(folder, MACHINE)), ['0000000001.tklog']);
});
