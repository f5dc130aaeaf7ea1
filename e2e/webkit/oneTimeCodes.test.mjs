// One-time codes in the real program, against two programs of Debian's that make them too: a
// secret typed into the editor is sealed, survives a lock, and the opened credential shows the
// code `oathtool` gives at the same second, which its copy control puts on the clipboard; a database KeePassXC's command line holds (a standard
// entry with SHA-256 and 8 digits, a Steam entry) goes out through its XML and CSV exports and
// into the program, whose codes are the ones `keepassxc-cli show -t` prints; our XML export goes
// back into KeePassXC, which makes the same codes again.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { createDecipheriv, pbkdf2Sync } from 'node:crypto';
import { mkdir, mkdtemp, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { KEY, useDisplay, waitFor, x } from './harness.mjs';
import { createVault, openVaultMenu, pageOf, saveScreen, storedItems } from './pageProbes.mjs';

const h = useDisplay(before, after, { windowManager: true });

const PASSCODE = 'correct horse';
const KDBX_PASSWORD = 'kdbx-pass';
const SECRET = 'JBSWY3DPEHPK3PXP';
const PERIOD_MS = 30_000;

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

async function oathtool(secret) {
  const { stdout } = await promisify(execFile)('oathtool', ['--totp', '-b', secret]);
  return stdout.trim();
}

function openIndependently(payload) {
  const key = pbkdf2Sync(PASSCODE, Buffer.from(payload.salt, 'hex'), 100_000, 32, 'sha256');
  const sealed = Buffer.from(payload.ciphertext, 'base64');
  const decipher = createDecipheriv('aes-256-gcm', key, Buffer.from(payload.iv, 'hex'));
  decipher.setAuthTag(sealed.subarray(sealed.length - 16));
  return Buffer.concat([
    decipher.update(sealed.subarray(0, sealed.length - 16)),
    decipher.final(),
  ]).toString('utf8');
}

/**
 * Our code beside the peer's, both read within one period and away from its edges (the window
 * redraws at each whole second, so for a moment after a period begins it still shows the last).
 */
async function sideBySide(ours, theirs) {
  return waitFor(
    async () => {
      const at = Date.now() % PERIOD_MS;
      if (at < 2000 || at > PERIOD_MS - 3000) return null;
      const period = Math.floor(Date.now() / PERIOD_MS);
      const pair = [await ours(), await theirs()];
      return Math.floor(Date.now() / PERIOD_MS) === period ? pair : null;
    },
    { what: 'both codes read in one period', timeout: 40_000 },
  );
}

/** The opened credential's code as the window shows it, without its grouping space. */
async function shownCode(page) {
  return waitFor(
    async () => {
      const text = (await page.text('#otp-code')).replace(/\s/g, '');
      return /^[0-9A-Z]{5,8}$/.test(text) ? text : null;
    },
    { what: 'a code on screen', timeout: 15_000 },
  );
}

async function openByName(page, session, vaultName, name) {
  const item = (await storedItems(session)).find(
    (candidate) => candidate.vaultName === vaultName && candidate.name === name,
  );
  assert.ok(item, `${name} in ${vaultName}`);
  await page.click(`#btn-open-item-${item.id}`);
  await page.waitShown('#otp-code');
  return item;
}

async function closeCredential(page) {
  await page.click('#btn-credential-cancel');
  await page.waitShown('#credential-modal-overlay', false);
}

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
  await page.click('#btn-dialog-confirm');
  await page.waitShown('#custom-dialog-overlay', false);
}

async function importFile(page, session, name, text, format) {
  await choosePasswordFile(session, name, text);
  await page.waitFor(
    async () => (await page.state('#import-format', 'text')) === format,
    `the preview of ${name}`,
  );
  await page.click('#btn-import-confirm');
  await answerAlert(page, 'Import Complete');
}

test('a typed secret is sealed, survives a lock, and shows the code oathtool gives', async (t) => {
  const f = h.fixture(t);
  const app = await f.launch({ profile: await f.profile() });
  const page = pageOf(app.session);
  await createVault(page, 'Codes', PASSCODE);

  await page.click('#btn-add-credential');
  await page.waitShown('#credential-modal-overlay');
  await page.type('#input-credential-title', 'Mail');
  await page.type('#input-credential-username', 'ana@example.org');
  await page.type('#input-credential-password', 'pw');
  // a malformed secret is refused with the reason, and nothing is stored
  await page.type('#input-credential-otp', 'jbsw y3dp 1hpk 3pxp');
  await page.click('#btn-credential-save');
  await page.waitText('One-time code: The secret holds “1”, which is not a Base32 letter');
  assert.deepEqual(await storedItems(app.session), []);
  await page.clear('#input-credential-otp');
  await page.type('#input-credential-otp', 'jbsw y3dp ehpk 3pxp');
  await page.click('#btn-credential-save');
  await page.waitShown('#credential-modal-overlay', false);
  const [stored] = await waitFor(
    async () => {
      const items = await storedItems(app.session);
      return items.length ? items : null;
    },
    { what: 'the stored credential' },
  );
  assert.deepEqual(JSON.parse(openIndependently(stored.encryptedPayload)), {
    username: 'ana@example.org',
    password: 'pw',
    notes: '',
    otp: `otpauth://totp/?secret=${SECRET}&algorithm=SHA1&digits=6&period=30`,
  });

  await page.click('#btn-disconnect-vault');
  await page.click('#btn-unseal-vault-Codes');
  await page.type('#input-unlock-password', PASSCODE + KEY.ENTER);
  await page.waitShown('#btn-disconnect-vault');
  await openByName(page, app.session, 'Codes', 'Mail');
  const [ours, theirs] = await sideBySide(
    () => shownCode(page),
    () => oathtool(SECRET),
  );
  assert.equal(ours, theirs);
  assert.match(await page.text('#otp-code'), /^\d{3} \d{3}$/);
  // the copy goes the way of every secret copy, through the host, without the grouping space
  await page.click('#btn-copy-otp');
  await waitFor(
    async () => {
      const held = await x(h.display, 'xclip', ['-selection', 'clipboard', '-o'], {
        timeout: 5_000,
      }).catch(() => null);
      return held !== null && held.toString() === (await shownCode(page));
    },
    { what: 'the code on the clipboard' },
  );
  await saveScreen(app, 'credential-one-time-code-800');
  await closeCredential(page);
});

test('KeePassXC’s codes come in through its XML and CSV, and go back out through ours', async (t) => {
  const f = h.fixture(t);
  const work = await mkdtemp(join(tmpdir(), 'tavrin-otp-'));
  f.defer(() => rm(work, { recursive: true, force: true }));

  // keepassxc-cli 2.7 sets an entry's codes only through an imported file
  const entries = {
    Standard: `otpauth://totp/Bank:ada?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&period=30&digits=8&algorithm=SHA256&issuer=Bank`,
    Steam: `otpauth://totp/Steam:gamer?secret=${SECRET}&period=30&digits=5&issuer=Steam&encoder=steam`,
  };
  const seed = join(work, 'seed.xml');
  await writeFile(
    seed,
    `<?xml version="1.0" encoding="UTF-8"?><KeePassFile><Meta><Generator>KeePassXC</Generator></Meta><Root><Group><Name>Root</Name>` +
      Object.entries(entries)
        .map(
          ([title, otp], i) =>
            `<Entry><UUID>${Buffer.alloc(16, i + 1).toString('base64')}</UUID>` +
            `<String><Key>Title</Key><Value>${title}</Value></String>` +
            `<String><Key>UserName</Key><Value>u</Value></String>` +
            `<String><Key>Password</Key><Value>p</Value></String>` +
            `<String><Key>otp</Key><Value>${otp.replaceAll('&', '&amp;')}</Value></String></Entry>`,
        )
        .join('') +
      `</Group></Root></KeePassFile>`,
  );
  const source = join(work, 'source.kdbx');
  await keepassxc(
    ['import', '-q', '-p', '-t', '100', seed, source],
    `${KDBX_PASSWORD}\n${KDBX_PASSWORD}\n`,
  );
  const shownBy = (db) => async (title) =>
    (await keepassxc(['show', '-q', '-t', db, title], `${KDBX_PASSWORD}\n`)).trim();
  const xml = await keepassxc(['export', '-q', '-f', 'xml', source], `${KDBX_PASSWORD}\n`);
  const csv = await keepassxc(['export', '-q', '-f', 'csv', source], `${KDBX_PASSWORD}\n`);

  const profile = await f.profile({ downloadDir: '$HOME/Downloads' });
  const downloads = join(profile.home, 'Downloads');
  await mkdir(downloads);
  const app = await f.launch({ profile });
  const page = pageOf(app.session);

  const sameCodes = async (vaultName, peer) => {
    for (const title of Object.keys(entries)) {
      await openByName(page, app.session, vaultName, title);
      const [ours, theirs] = await sideBySide(
        () => shownCode(page),
        () => peer(title),
      );
      assert.equal(ours, theirs, `${title} in ${vaultName}`);
      await closeCredential(page);
    }
  };

  await createVault(page, 'From_XML', PASSCODE);
  await importFile(page, app.session, 'source.xml', xml, 'KeePass 2 XML');
  await sameCodes('From_XML', shownBy(source));

  await page.click('#btn-disconnect-vault');
  await createVault(page, 'From_CSV', PASSCODE);
  await importFile(page, app.session, 'source.csv', csv, 'KeePassXC CSV');
  await sameCodes('From_CSV', shownBy(source));

  // our XML export into KeePassXC, whose codes are ours
  await openVaultMenu(page);
  await page.click('#btn-export-passwords');
  await page.waitShown('#input-export-passcode');
  await page.type('#input-export-passcode', PASSCODE + KEY.ENTER);
  await answerAlert(page, 'Unsealed Export Saved');
  const exported = await waitFor(
    async () => {
      const names = await readdir(downloads);
      return names.length === 1 && !names[0].endsWith('.wkdownload') ? names[0] : null;
    },
    { what: 'the exported file', timeout: 15_000 },
  );
  const back = join(work, 'back.kdbx');
  await keepassxc(
    ['import', '-q', '-p', '-t', '100', join(downloads, exported), back],
    `${KDBX_PASSWORD}\n${KDBX_PASSWORD}\n`,
  );
  await sameCodes('From_CSV', shownBy(back));
});
