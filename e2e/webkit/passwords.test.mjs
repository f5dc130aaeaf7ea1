// Passwords in and out of the real program, against KeePassXC's own command line from Debian:
// a database KeePassXC makes (quotes, commas, line breaks, non-ASCII text, empty fields) goes out
// through its CSV and XML exports and into the program, where every entry opens exact; the
// program's XML export goes into `keepassxc-cli import`, and every entry KeePassXC shows is the
// same; the program's CSV export imports back to the same credentials. Then 1,000 rows, with the
// progress shown while the window keeps answering.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createDecipheriv, pbkdf2Sync } from 'node:crypto';
import { mkdir, mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { KEY, useDisplay, waitFor, x } from './harness.mjs';
import { createVault, openVaultMenu, pageOf, saveScreen, storedItems } from './pageProbes.mjs';

const h = useDisplay(before, after, { windowManager: true });

const PASSCODE = 'correct horse ✓';
const KDBX_PASSWORD = 'kdbx-pass';

// ---- KeePassXC ------------------------------------------------------------------------------

/** Runs keepassxc-cli with `input` as its standard input (the prompts read from it). */
function keepassxc(args, input) {
  return new Promise((resolve, reject) => {
    const child = spawn('keepassxc-cli', args, { stdio: ['pipe', 'pipe', 'pipe'] });
    const out = [];
    let stderr = '';
    child.stdout.on('data', (d) => out.push(d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('exit', (code) => {
      if (code === 0) resolve(Buffer.concat(out).toString('utf8'));
      else reject(new Error(`keepassxc-cli ${args.join(' ')} ended with ${code}: ${stderr}`));
    });
    child.stdin.end(input);
  });
}

/**
 * The entries KeePassXC is given. Each is what an import must give back: its title, user name,
 * password and notes, with the group it sits in.
 */
const ENTRIES = [
  {
    title: 'Mail, "Work" ✓',
    username: 'ünï "quoted", user',
    password: 'sec"ret,1',
    url: 'https://example.org/login?a=1,b=2',
    notes: 'line one\nline "two", with comma\nlast',
  },
  { title: 'Bank', username: 'ada', password: '=1+1 ÄÖÜ', url: '', notes: '' },
  { title: 'Quotes "" only', username: '', password: '"""', url: '', notes: 'just "quotes"' },
  {
    title: 'Émoji 🔑 entry',
    username: 'ümlaut@exämple.org',
    password: 'pässwörd 🔑',
    url: '',
    notes: 'multi\n\nline\twith tab',
  },
  {
    title: 'Spaced',
    username: 'bob',
    password: '  spaced  ',
    url: '',
    notes: '-starts with minus',
  },
  {
    title: 'Nested',
    username: 'n',
    password: "'=quoted",
    url: 'ftp://files.example.net',
    notes: '',
    group: 'Sub',
  },
];

/** A KeePassXC database holding ENTRIES and one entry with nothing to keep. */
async function keepassDatabase(dir) {
  const db = join(dir, 'source.kdbx');
  await keepassxc(
    ['db-create', '-q', '-p', '-t', '100', db],
    `${KDBX_PASSWORD}\n${KDBX_PASSWORD}\n`,
  );
  await keepassxc(['mkdir', '-q', db, 'Sub'], `${KDBX_PASSWORD}\n`);
  for (const entry of ENTRIES) {
    const args = [
      'add',
      '-q',
      '-p',
      '-u',
      entry.username,
      '--url',
      entry.url,
      '--notes',
      entry.notes,
    ];
    const path = entry.group ? `${entry.group}/${entry.title}` : entry.title;
    await keepassxc([...args, db, path], `${KDBX_PASSWORD}\n${entry.password}\n`);
  }
  await keepassxc(['add', '-q', '-p', db, 'Empty'], `${KDBX_PASSWORD}\n\n`);
  return db;
}

/** What the program makes of an entry: its notes followed by the lines it has no field for. */
function expectedNotes(entry) {
  const lines = [
    ...(entry.url ? [`Address: ${entry.url}`] : []),
    ...(entry.group ? [`Folder: ${entry.group}`] : []),
  ];
  return [entry.notes, ...lines].filter(Boolean).join('\n');
}

// ---- the program ----------------------------------------------------------------------------

/** Opens a sealed payload with Node's own PBKDF2 and AES-GCM, not the page's code. */
function openIndependently(payload) {
  const key = pbkdf2Sync(PASSCODE, Buffer.from(payload.salt, 'hex'), 100_000, 32, 'sha256');
  const sealed = Buffer.from(payload.ciphertext, 'base64');
  const decipher = createDecipheriv('aes-256-gcm', key, Buffer.from(payload.iv, 'hex'));
  decipher.setAuthTag(sealed.subarray(sealed.length - 16));
  const plain = Buffer.concat([
    decipher.update(sealed.subarray(0, sealed.length - 16)),
    decipher.final(),
  ]);
  return plain.toString('utf8');
}

/** Every credential of a vault as its sealed JSON holds it, by label. */
async function credentialsOf(session, vaultName) {
  const items = (await storedItems(session)).filter(
    (item) => item.vaultName === vaultName && item.category === 'Credential',
  );
  return Object.fromEntries(
    items.map((item) => [item.name, JSON.parse(openIndependently(item.encryptedPayload))]),
  );
}

/** Hands a file to the sidebar's "IMPORT PASSWORDS" picker as a choice of the user would. */
function choosePasswordFile(session, name, text) {
  return session.execute(
    `const input = document.getElementById('input-import-passwords');
     const transfer = new DataTransfer();
     const bytes = Uint8Array.from(atob(arguments[1]), (c) => c.charCodeAt(0));
     transfer.items.add(new File([bytes], arguments[0]));
     input.files = transfer.files;
     input.dispatchEvent(new Event('change', { bubbles: true }));`,
    [name, Buffer.from(text, 'utf8').toString('base64')],
  );
}

async function answerAlert(page, title) {
  await page.waitFor(
    async () => (await page.text('#custom-dialog-title')) === title,
    `the alert "${title}"`,
  );
  const message = await page.text('#custom-dialog-message');
  await page.click('#btn-dialog-confirm');
  await page.waitShown('#custom-dialog-overlay', false);
  return message;
}

/** Picks the file, checks the preview's format, confirms and waits for the closing alert. */
async function importFile(app, name, text, format, shots) {
  const page = pageOf(app.session);
  await choosePasswordFile(app.session, name, text);
  await page.waitFor(
    async () => (await page.state('#import-format', 'text')) === format,
    `the preview of ${name}`,
  );
  if (shots) await saveScreen(app, shots);
  const summary = await page.text('#import-summary');
  await page.click('#btn-import-confirm');
  const message = await answerAlert(page, 'Import Complete');
  return { summary, message };
}

async function resizeTo(app, width, height = 600) {
  await x(h.display, 'xdotool', [
    'windowsize',
    '--sync',
    await app.windowId(),
    `${width}`,
    `${height}`,
  ]);
  await waitFor(async () => (await app.session.execute('return innerWidth;')) === width, {
    what: `the page to be ${width} px wide`,
  });
}

/** Opens the item in the credential editor and reads its four fields as the user sees them. */
async function openCredential(page, session, id) {
  await page.click(`#btn-open-item-${id}`);
  await page.waitShown('#credential-modal-overlay');
  const fields = await session.execute(
    `return ['title', 'username', 'password', 'notes'].map((f) => document.getElementById('input-credential-' + f).value);`,
  );
  await page.click('#btn-credential-cancel');
  await page.waitShown('#credential-modal-overlay', false);
  const [title, username, password, notes] = fields;
  return { title, username, password, notes };
}

async function checkImported(app, vaultName) {
  const page = pageOf(app.session);
  const items = (await storedItems(app.session)).filter((item) => item.vaultName === vaultName);
  assert.deepEqual(
    items.map((item) => item.name).sort(),
    ENTRIES.map((entry) => entry.title).sort(),
  );
  for (const entry of ENTRIES) {
    const item = items.find((candidate) => candidate.name === entry.title);
    assert.equal(item.category, 'Credential');
    assert.deepEqual(await openCredential(page, app.session, item.id), {
      title: entry.title,
      username: entry.username,
      password: entry.password,
      notes: expectedNotes(entry),
    });
  }
}

/** Exports the vault unsealed in `format` and gives the written file's path. */
async function exportUnsealed(app, downloads, vaultName, format, shots) {
  const page = pageOf(app.session);
  const before = new Set(await readdir(downloads));
  await openVaultMenu(page);
  await page.click('#btn-export-passwords');
  await page.waitShown('#input-export-passcode');
  const radio = `#input-export-format-${format}`;
  await waitFor(
    async () => {
      if (await app.session.execute(`return document.querySelector(arguments[0]).checked`, [radio]))
        return true;
      await page.click(radio);
      return false;
    },
    { what: `the ${format} format chosen`, timeout: 15_000 },
  );
  if (shots) await saveScreen(app, shots);
  await page.type('#input-export-passcode', PASSCODE + KEY.ENTER);
  const message = await answerAlert(page, 'Unsealed Export Saved');
  assert.match(
    message,
    new RegExp(`"${vaultName}-unsealed\\.${format}" is in your Download folder`),
  );
  const name = await waitFor(
    async () => {
      const added = (await readdir(downloads)).filter((n) => !before.has(n));
      return added.length === 1 && !added[0].endsWith('.wkdownload') ? added[0] : null;
    },
    { what: 'the exported file', timeout: 15_000 },
  );
  assert.equal(name, `${vaultName}-unsealed.${format}`);
  return join(downloads, name);
}

test('KeePassXC exports, our exports and KeePassXC again: every entry exact', async (t) => {
  const f = h.fixture(t);
  const work = await mkdtemp(join(tmpdir(), 'tavrin-kpx-'));
  f.defer(() => rm(work, { recursive: true, force: true }));
  const source = await keepassDatabase(work);
  const csv = await keepassxc(['export', '-q', '-f', 'csv', source], `${KDBX_PASSWORD}\n`);
  const xml = await keepassxc(['export', '-q', '-f', 'xml', source], `${KDBX_PASSWORD}\n`);

  const profile = await f.profile({ downloadDir: '$HOME/Downloads' });
  const downloads = join(profile.home, 'Downloads');
  await mkdir(downloads);
  const app = await f.launch({ profile });
  const page = pageOf(app.session);

  // KeePassXC's CSV
  await createVault(page, 'From_CSV', PASSCODE);
  await saveScreen(app, 'passwords-sidebar-800');
  const fromCsv = await importFile(
    app,
    'source.csv',
    csv,
    'KeePassXC CSV',
    'passwords-preview-800',
  );
  assert.equal(
    fromCsv.summary,
    '6 credentials will be sealed into the vault. 1 row is left out. Nothing is stored until you confirm.',
  );
  assert.match(fromCsv.message, /^6 credentials from "source.csv" were sealed into the vault\./);
  assert.match(fromCsv.message, /The plain file "source.csv" is still on your disk/);
  await page.waitText('Imported 6 credentials from KeePassXC CSV');
  await checkImported(app, 'From_CSV');

  // the same file again: everything is in the vault already
  await choosePasswordFile(app.session, 'source.csv', csv);
  await page.waitFor(
    async () => (await page.state('#import-format', 'text')) === 'KeePassXC CSV',
    'the preview',
  );
  assert.match(
    await page.text('#import-summary'),
    /^Nothing in this file can be imported\. 7 rows are left out\./,
  );
  assert.match(await page.text('#import-skipped-rows'), /it is already in the vault/);
  await page.click('#btn-import-cancel');
  await page.waitShown('#password-import-modal-overlay', false);

  // KeePassXC's XML, into a vault of its own
  await page.click('#btn-disconnect-vault');
  await createVault(page, 'From_XML', PASSCODE);
  await importFile(app, 'source.xml', xml, 'KeePass 2 XML');
  await page.waitText('Imported 6 credentials from KeePass 2 XML');
  await checkImported(app, 'From_XML');

  // our XML export, into KeePassXC
  const ourXml = await exportUnsealed(app, downloads, 'From_XML', 'xml', 'passwords-export-800');
  const imported = join(work, 'imported.kdbx');
  await keepassxc(
    ['import', '-q', '-p', '-t', '100', ourXml, imported],
    `${KDBX_PASSWORD}\n${KDBX_PASSWORD}\n`,
  );
  const listed = (await keepassxc(['ls', '-q', '-R', '-f', imported], `${KDBX_PASSWORD}\n`))
    .split('\n')
    .filter(Boolean);
  assert.deepEqual(listed.sort(), ENTRIES.map((entry) => entry.title).sort());
  const ours = await credentialsOf(app.session, 'From_XML');
  for (const entry of ENTRIES) {
    const show = async (attribute) =>
      (
        await keepassxc(
          ['show', '-q', '-s', '-a', attribute, imported, entry.title],
          `${KDBX_PASSWORD}\n`,
        )
      )
        // show ends the value with a line break of its own
        .replace(/\n$/, '');
    assert.deepEqual(
      {
        username: await show('UserName'),
        password: await show('Password'),
        notes: await show('Notes'),
      },
      ours[entry.title],
      entry.title,
    );
  }

  // our CSV export, back through our own import into a vault of its own
  const ourCsv = await exportUnsealed(app, downloads, 'From_XML', 'csv');
  const csvText = await readFile(ourCsv, 'utf8');
  assert.match(csvText, /"'=1\+1 ÄÖÜ"/, 'a formula-looking cell is behind a single quote');
  assert.match(csvText, /"''=quoted"/);
  await page.click('#btn-disconnect-vault');
  await createVault(page, 'Round_Trip', PASSCODE);
  await importFile(app, 'From_XML-unsealed.csv', csvText, 'KeePassXC CSV');
  assert.deepEqual(await credentialsOf(app.session, 'Round_Trip'), ours);

  // the narrow layout: the actions are in the menu pane, the dialogs fit
  await resizeTo(app, 700);
  await openVaultMenu(page);
  await app.session.execute(`document.getElementById('btn-export-passwords').scrollIntoView();`);
  await saveScreen(app, 'passwords-sidebar-700');
  await choosePasswordFile(app.session, 'source.csv', csv);
  await page.waitShown('#import-format');
  await saveScreen(app, 'passwords-preview-700');
  await page.click('#btn-import-cancel');
  // a CSV of no known layout: a choice of column for each field, guessed from the names
  const list = 'Site,Login,Secret,Comment\nLibrary,reader7,"book, worm",due Friday\n';
  await choosePasswordFile(app.session, 'list.csv', list);
  await page.waitShown('#select-import-password');
  assert.equal(await page.state('#select-import-password', 'value'), '2');
  await saveScreen(app, 'passwords-mapping-700');
  await page.click('#btn-import-cancel');
  await openVaultMenu(page);
  await page.click('#btn-export-passwords');
  await page.waitShown('#input-export-passcode');
  await saveScreen(app, 'passwords-export-700');
  await page.click('#btn-export-cancel');
  await resizeTo(app, 800);
});

test('1,000 rows import with the progress shown, sealed in workers, the window answering', async (t) => {
  const f = h.fixture(t);
  const app = await f.launch({ profile: await f.profile() });
  const page = pageOf(app.session);
  const { session } = app;
  await createVault(page, 'Thousand', PASSCODE);
  // counts the workers the page starts, their failures and their answers
  await session.execute(
    `const counts = (window.sealingWorkers = { made: 0, failed: 0, answers: 0 });
     const PageWorker = window.Worker;
     window.Worker = class extends PageWorker {
       constructor(...args) {
         super(...args);
         counts.made += 1;
         this.addEventListener('error', () => (counts.failed += 1));
         this.addEventListener('message', () => (counts.answers += 1));
       }
     };`,
  );

  const rows = Array.from(
    { length: 1000 },
    (_, i) => `site${i}.example.com,https://site${i}.example.com/login,user${i},pw-${i}-ä,`,
  );
  const text = `name,url,username,password,note\n${rows.join('\n')}\n`;
  await choosePasswordFile(session, 'Chrome Passwords.csv', text);
  await page.waitFor(
    async () => (await page.state('#import-format', 'text')) === 'Chrome CSV',
    'the preview',
  );
  assert.match(await page.text('#import-summary'), /^1000 credentials will be sealed/);
  await page.click('#btn-import-confirm');

  // the progress moves on while the page keeps taking input: the layout follows the window's width
  const seen = new Set();
  let resized = false;
  await waitFor(
    async () => {
      const line = await page.text('#import-progress');
      const match = /^Sealing (\d+) of 1000: site\d+\.example\.com$/.exec(line);
      if (match) seen.add(Number(match[1]));
      if (!resized && seen.size >= 3) {
        await saveScreen(app, 'passwords-sealing-800');
        await resizeTo(app, 700);
        await page.waitShown('#btn-mobile-tab-vault');
        await saveScreen(app, 'passwords-sealing-700');
        await resizeTo(app, 800);
        resized = true;
      }
      return (await page.text('#custom-dialog-title')) === 'Import Complete';
    },
    { what: 'the import to end', timeout: 600_000, interval: 250 },
  );
  assert.ok(resized, 'the window was resized while the import ran');
  const positions = [...seen].sort((a, b) => a - b);
  assert.ok(positions.length >= 5, `progress seen at ${positions.join(', ')}`);
  assert.ok(positions[positions.length - 1] > positions[0]);

  await page.click('#btn-dialog-confirm');
  await page.waitText('Imported 1000 credentials from Chrome CSV');
  assert.equal((await storedItems(session)).length, 1000);
  assert.match(await page.text('#btn-filter-category-Credential'), /1000/);
  // the sealing ran in the page's workers, whose script the page's policy let load
  const workers = await session.execute('return window.sealingWorkers;');
  assert.ok(workers.made > 0, 'no sealing worker was started');
  assert.equal(workers.failed, 0, 'a sealing worker failed');
  assert.ok(workers.answers >= 1000, `the workers answered ${workers.answers} requests`);
  const sample = (await storedItems(session)).find((item) => item.name === 'site537.example.com');
  assert.deepEqual(JSON.parse(openIndependently(sample.encryptedPayload)), {
    username: 'user537',
    password: 'pw-537-ä',
    notes: 'Address: https://site537.example.com/login',
  });
});
