import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openPayload, sealPayload } from '../crypto/sealedPayload';
import { createSealerPool, PoolClosedError, type SealerPool } from '../crypto/sealerPool';
import { readCredentialPlaintext, writeCredentialPlaintext } from '../shell/credentialPlaintext';
import type { ShellStore } from '../shell/shellStore';
import { lockVault } from '../shell/vaultLifecycle';
import type { ListedItem, VaultItem } from '../storage/records';
import { addItem, listItems, readItem } from '../storage/vaultDatabase';
import { logged } from '../testing/activityLog';
import { PASSWORD_EXPORTS } from '../testing/passwordExports';
import { openShell } from '../testing/shellKit';
import { freshProfile, refuseDatabaseWrites, reloadPage } from '../testing/storeKit';
import {
  beginPasswordImport,
  cancelPasswordImport,
  confirmPasswordImport,
  importedLine,
  mapImportColumn,
} from './passwordImport';

const VAULT = 'Imports';
const PASSCODE = 'correct horse ✓';
const KEEPASSXC = PASSWORD_EXPORTS.find((fixture) => fixture.format === 'KeePassXC CSV')!;

beforeEach(async () => {
  freshProfile();
  await reloadPage();
});
afterEach(() => {
  vi.restoreAllMocks();
});

function openStore(itemList: VaultItem[] = []): ShellStore {
  return openShell(VAULT, PASSCODE, itemList);
}

function picked(name: string, text: string | Uint8Array) {
  const bytes = typeof text === 'string' ? new TextEncoder().encode(text) : text;
  return { name, size: bytes.length, arrayBuffer: async () => bytes.slice().buffer };
}

/** The page's own sealer, one request after another, as where no worker can run. */
const pagePool = () => createSealerPool(2, () => null);

/**
 * A pool that seals on the page but holds each seal until the test lets it go, and can fail the
 * seal of a given text.
 */
function heldPool(failWhen: (text: string) => boolean = () => false) {
  const waiting: (() => void)[] = [];
  let settled = 0;
  let closed = false;
  const pool: SealerPool & { release(): Promise<void> } = {
    size: 1,
    async seal(text, passcode) {
      await new Promise<void>((resolve) => waiting.push(resolve));
      try {
        if (closed) throw new PoolClosedError();
        if (typeof text === 'string' && failWhen(text))
          throw new Error('The sealer ran out of memory.');
        return await sealPayload(text, passcode);
      } finally {
        settled += 1;
      }
    },
    open: (payload, passcode) => openPayload(payload, passcode),
    check: async (payload, passcode) => {
      await openPayload(payload, passcode);
    },
    close() {
      closed = true;
      for (const resolve of waiting.splice(0)) resolve();
    },
    /** lets the oldest seal go on, and waits until the flow has stored what it gave */
    async release() {
      await vi.waitUntil(() => waiting.length > 0);
      const before = settled;
      waiting.shift()!();
      await vi.waitUntil(() => settled > before, { timeout: 10_000 });
    },
  };
  return pool;
}

/** What a listed item opens to, read from the store by its id. */
async function opened(item: ListedItem) {
  const { encryptedPayload } = await readItem(VAULT, item.id);
  const text = await openPayload(encryptedPayload, PASSCODE);
  return item.category === 'Credential' ? readCredentialPlaintext(text) : text;
}

const importView = (store: ShellStore) => store.get().passwordImport;

describe('the preview', { timeout: 30_000 }, () => {
  it('shows the format, the counts, what is left out and why, the first rows without a password, and stores nothing', async () => {
    const store = openStore();
    await beginPasswordImport(store, picked(KEEPASSXC.fileName, KEEPASSXC.text), pagePool());
    const view = importView(store);
    expect(view).toMatchObject({
      step: 'preview',
      fileName: 'keepassxc.csv',
      preview: {
        format: 'KeePassXC CSV',
        credentials: 2,
        notes: 1,
        skipped: [{ place: 'row 4', reason: 'it has no password and no notes' }],
        rows: [
          {
            place: 'row 2',
            kind: 'credential',
            label: 'Mail, "Work" ✓',
            username: 'ünï "quoted", user',
          },
          { place: 'row 3', kind: 'credential', label: 'Bank', username: 'ada' },
          { place: 'row 5', kind: 'note', label: 'Recovery codes', username: '' },
        ],
        columns: null,
      },
    });
    // what the dialog shows holds no password
    expect(JSON.stringify(view)).not.toContain('sec\\"ret,1');
    expect(JSON.stringify(view)).not.toContain('=1+1');
    expect(await listItems(VAULT)).toEqual([]);
    expect(store.get().itemList).toEqual([]);
  });

  it('leaves out what the vault holds already, opening only the items of the same name', async () => {
    const same = await storedCredential('Bank', 'ada', '=1+1');
    const otherPassword = await storedCredential('Mail, "Work" ✓', 'ünï "quoted", user', 'old');
    const unrelated = await storedCredential('Elsewhere', 'x', 'y');
    const store = openStore([same, otherPassword, unrelated]);
    const pool = pagePool();
    const opens = vi.spyOn(pool, 'open');
    await beginPasswordImport(store, picked(KEEPASSXC.fileName, KEEPASSXC.text), pool);
    expect(importView(store)).toMatchObject({
      step: 'preview',
      preview: {
        credentials: 1,
        skipped: [
          {
            place: 'row 3',
            reason: 'it is already in the vault (same label, user name and password)',
          },
          { place: 'row 4' },
        ],
      },
    });
    expect(opens).toHaveBeenCalledTimes(2);
  });

  it('maps the columns of an unknown CSV from a guess, and anew when the user changes one', async () => {
    const store = openStore();
    await beginPasswordImport(
      store,
      picked('list.csv', 'Service,Who,Secret\nMail,ada,pw1\nBank,bob,\n'),
      pagePool(),
    );
    expect(importView(store)).toMatchObject({
      preview: {
        format: 'CSV',
        columns: ['Service', 'Who', 'Secret'],
        mapping: { label: 0, username: null, password: 2, notes: null, address: null },
        credentials: 1,
        rows: [{ label: 'Mail', username: '' }],
      },
    });
    await mapImportColumn(store, 'username', 1);
    expect(importView(store)).toMatchObject({
      preview: { mapping: { username: 1 }, rows: [{ label: 'Mail', username: 'ada' }] },
    });
    // the password's column taken for the label: the password field lets it go
    await mapImportColumn(store, 'label', 2);
    expect(importView(store)).toMatchObject({
      preview: { mapping: { label: 2, password: null }, credentials: 0 },
    });
  });

  it('refuses a file it cannot read, with its reason, and opens no preview', async () => {
    const store = openStore();
    await beginPasswordImport(
      store,
      picked('old.csv', Uint8Array.from([0x6e, 0x2c, 0xe9])),
      pagePool(),
    );
    expect(importView(store)).toBeNull();
    expect(store.get().dialogRequest).toMatchObject({
      isOpen: true,
      title: 'Import Error',
      message: expect.stringMatching(
        /^Nothing was imported from "old.csv": the file is not UTF-8 text/,
      ),
    });
  });

  it('Cancel drops the preview and what was read, and stores nothing', async () => {
    const store = openStore();
    const pool = pagePool();
    const close = vi.spyOn(pool, 'close');
    await beginPasswordImport(store, picked(KEEPASSXC.fileName, KEEPASSXC.text), pool);
    cancelPasswordImport(store);
    expect(importView(store)).toBeNull();
    expect(close).toHaveBeenCalled();
    await confirmPasswordImport(store);
    expect(await listItems(VAULT)).toEqual([]);
  });
});

describe('files past what any export holds', { timeout: 30_000 }, () => {
  const lines = (count: number, line: (i: number) => string) =>
    Array.from({ length: count }, (_, i) => line(i)).join('\n');
  const laughs = [
    '<?xml version="1.0"?>',
    '<!DOCTYPE KeePassFile [',
    '<!ENTITY a "haha">',
    ...Array.from({ length: 9 }, (_, i) => {
      const from = String.fromCharCode(97 + i);
      const to = String.fromCharCode(98 + i);
      return `<!ENTITY ${to} "${`&${from};`.repeat(10)}">`;
    }),
    ']>',
    '<KeePassFile><Root><Group><Entry><String><Key>Password</Key><Value>&j;</Value></String></Entry></Group></Root></KeePassFile>',
  ].join('\n');
  const bigEntity =
    `<!DOCTYPE KeePassFile [<!ENTITY big "${'x'.repeat(100_000)}">]>` +
    `<KeePassFile><Root><Group>${'<Entry><String><Key>Password</Key><Value>&big;</Value></String></Entry>'.repeat(1_500)}</Group></Root></KeePassFile>`;
  const external = (uri: string) =>
    `<?xml version="1.0"?><!DOCTYPE KeePassFile [<!ENTITY secret SYSTEM "${uri}">]>` +
    '<KeePassFile><Root><Group><Entry><String><Key>Password</Key><Value>&secret;</Value></String></Entry></Group></Root></KeePassFile>';
  const tooMany = 100_001;

  it.each<[string, string, string]>([
    ['KeePass XML whose entities expand a billion times', laughs, 'document type'],
    ['KeePass XML with one large entity used over and over', bigEntity, 'document type'],
    ['KeePass XML with an external file entity', external('file:///etc/passwd'), 'document type'],
    ['KeePass XML with an external web entity', external('http://127.0.0.1/x'), 'document type'],
    [
      'a CSV of more rows than any export, none with a password',
      `name,url,username,password\n${lines(tooMany, (i) => `n${i},,u,`)}`,
      'more than 100,000 entries',
    ],
    [
      'a CSV of more identical rows than any export',
      `name,url,username,password\n${lines(tooMany, () => 'n,,u,p')}`,
      'more than 100,000 entries',
    ],
    [
      'a CSV whose header has 200,000 columns',
      lines(1, () => Array.from({ length: 200_000 }, (_, i) => `c${i}`).join(',')),
      'more than 256 columns',
    ],
    [
      'a CSV with one row of 100,000 fields',
      `name,url,username,password\nn,,u,p\n${','.repeat(100_000)}`,
      'row 3 has more than 256 fields',
    ],
    [
      'a Bitwarden JSON of more items than any export',
      JSON.stringify({ items: Array.from({ length: tooMany }, () => ({ type: 1 })) }),
      'more than 100,000 entries',
    ],
  ])(
    '%s is refused with an alert that says why, and nothing is stored',
    async (_name, text, reason) => {
      const store = openStore();
      await beginPasswordImport(store, picked('hostile', text), pagePool());
      expect(importView(store)).toBeNull();
      expect(store.get().dialogRequest).toMatchObject({
        title: 'Import Error',
        message: expect.stringContaining(reason),
      });
      expect(await listItems(VAULT)).toEqual([]);
    },
  );

  it('refuses a file larger than the import reads without reading a byte of it', async () => {
    const store = openStore();
    const arrayBuffer = vi.fn(async () => new ArrayBuffer(0));
    await beginPasswordImport(
      store,
      { name: 'huge.csv', size: 200 * 1024 * 1024, arrayBuffer },
      pagePool(),
    );
    expect(arrayBuffer).not.toHaveBeenCalled();
    expect(store.get().dialogRequest).toMatchObject({
      title: 'Import Error',
      message: expect.stringContaining(
        'the file is 200.0 MiB, and the import reads files of at most 64 MiB',
      ),
    });
  });

  it('reads a large file in slices, and its preview names a few dozen of the rows left out', async () => {
    const store = openStore();
    let pauses = 0;
    // every slice is over after one look, so the reading gives the page its turn as often as it can
    const pacing = {
      slice: () => () => true,
      pause: async () => {
        pauses += 1;
      },
    };
    const text = `name,url,username,password\n${lines(50_000, (i) => `n${i},,u${i},${i % 2 ? 'pw' : ''}`)}`;
    await beginPasswordImport(store, picked('big.csv', text), pagePool(), pacing);
    expect(pauses).toBeGreaterThan(100);
    const view = importView(store);
    if (view?.step !== 'preview') throw new Error(`no preview: ${JSON.stringify(view)}`);
    expect(view.preview.credentials).toBe(25_000);
    expect(view.preview.skippedCount).toBe(25_000);
    expect(view.preview.skipped).toHaveLength(30);
    expect(view.preview.skipped[0]).toEqual({
      place: 'row 2',
      reason: 'it has no password and no notes',
    });
  });

  it('a cancel while the file is read drops it: no preview, no alert', async () => {
    const store = openStore();
    let release: () => void = () => {};
    const pacing = {
      slice: () => () => true,
      pause: () => new Promise<void>((resolve) => (release = resolve)),
    };
    const text = `name,url,username,password\n${lines(1_000, (i) => `n${i},,u,pw`)}`;
    const reading = beginPasswordImport(store, picked('big.csv', text), pagePool(), pacing);
    await vi.waitUntil(() => importView(store)?.step === 'reading');
    cancelPasswordImport(store);
    expect(importView(store)).toBeNull();
    release();
    await reading;
    expect(importView(store)).toBeNull();
    expect(store.get().dialogRequest.isOpen).toBe(false);
  });
});

describe('values that begin with a single quote', { timeout: 30_000 }, () => {
  it("keeps a Chrome password that really begins with '+, and the preview names its row", async () => {
    const store = openStore();
    const text =
      "name,url,username,password\nBank,https://bank.example,ada,'+Secret1\nMail,,bob,pw\n";
    await beginPasswordImport(store, picked('Chrome Passwords.csv', text), pagePool());
    expect(importView(store)).toMatchObject({
      step: 'preview',
      preview: {
        format: 'Chrome CSV',
        quotedFormulaCells: 1,
        quotedRows: [2],
        quotedRowCount: 1,
        unquoteFormulas: false,
      },
    });
    await confirmPasswordImport(store);
    const bank = store.get().itemList.find((item) => item.name === 'Bank')!;
    expect(await opened(bank)).toMatchObject({ username: 'ada', password: "'+Secret1" });
  });
});

async function storedCredential(name: string, username: string, password: string) {
  const item: VaultItem = {
    id: `tavrin-${name.length}${username}`,
    vaultName: VAULT,
    name,
    category: 'Credential',
    mimeType: 'application/json',
    size: 0,
    encryptedPayload: await sealPayload(
      writeCredentialPlaintext({ username, password, notes: '' }),
      PASSCODE,
    ),
    createdAt: new Date().toISOString(),
  };
  await addItem(VAULT, item);
  return item;
}

describe('sealing', { timeout: 60_000 }, () => {
  it('stores and lists every item, each opening to exactly what the file held, with one activity line and the reminder', async () => {
    const store = openStore();
    await beginPasswordImport(store, picked(KEEPASSXC.fileName, KEEPASSXC.text), pagePool());
    await confirmPasswordImport(store);

    const listed = store.get().itemList;
    expect(listed.map((item) => [item.name, item.category, item.mimeType])).toEqual([
      ['Mail, "Work" ✓', 'Credential', 'application/json'],
      ['Bank', 'Credential', 'application/json'],
      ['Recovery codes', 'Text', 'text/plain'],
    ]);
    expect(new Set((await listItems(VAULT)).map((item) => item.id))).toEqual(
      new Set(listed.map((item) => item.id)),
    );
    const expected = KEEPASSXC.items.map(({ kind, username, password, notes, otp }) =>
      kind === 'note' ? notes : { username, password, notes, ...(otp ? { otp } : {}) },
    );
    expect(await Promise.all(listed.map(opened))).toEqual(expected);
    // each item has its own salt, so its own derivation
    const whole = await Promise.all(listed.map((item) => readItem(VAULT, item.id)));
    expect(new Set(whole.map((item) => item.encryptedPayload.salt)).size).toBe(3);
    // the list holds what the cards show, never the sealed contents
    for (const item of listed) expect(item).not.toHaveProperty('encryptedPayload');
    expect(listed[0].size).toBe(
      writeCredentialPlaintext({
        ...(expected[0] as { username: string; password: string; notes: string }),
      }).length,
    );

    expect(logged(store)).toEqual(['Imported 2 credentials and 1 note from KeePassXC CSV']);
    expect(importView(store)).toBeNull();
    expect(store.get().dialogRequest).toMatchObject({
      title: 'Import Complete',
      message: expect.stringContaining(
        'The plain file "keepassxc.csv" is still on your disk and holds these passwords unsealed: delete it now',
      ),
    });
  });

  it('shows "Sealing n of total: label" for each item in turn', async () => {
    const store = openStore();
    const pool = heldPool();
    await beginPasswordImport(store, picked(KEEPASSXC.fileName, KEEPASSXC.text), pool);
    const done = confirmPasswordImport(store);
    const seen: string[] = [];
    for (let position = 1; position <= 3; position++) {
      const view = await vi.waitUntil(() => {
        const now = importView(store);
        return now?.step === 'sealing' && now.position === position && now;
      });
      seen.push(`${view.position} of ${view.total}: ${view.label}`);
      await pool.release();
    }
    await done;
    expect(seen).toEqual(['1 of 3: Mail, "Work" ✓', '2 of 3: Bank', '3 of 3: Recovery codes']);
  });

  it('seals that finish together are stored together, in the order of the file', async () => {
    const store = openStore();
    const pool = heldPool();
    await beginPasswordImport(store, picked(KEEPASSXC.fileName, KEEPASSXC.text), pool);
    const done = confirmPasswordImport(store);
    await vi.waitUntil(() => importView(store)?.step === 'sealing');
    // the first seal lets the store start; the next two finish while it writes
    await pool.release();
    await Promise.all([pool.release(), pool.release()]);
    await done;
    const names = ['Mail, "Work" ✓', 'Bank', 'Recovery codes'];
    expect(store.get().itemList.map((item) => item.name)).toEqual(names);
    expect((await listItems(VAULT)).map((item) => item.name).sort()).toEqual([...names].sort());
    expect(logged(store)).toEqual(['Imported 2 credentials and 1 note from KeePassXC CSV']);
  });

  it('a row whose seal fails stores nothing of it, and the alert names it; the others are stored', async () => {
    const store = openStore();
    const pool = heldPool((text) => text.includes('=1+1'));
    await beginPasswordImport(store, picked(KEEPASSXC.fileName, KEEPASSXC.text), pool);
    const done = confirmPasswordImport(store);
    for (let i = 0; i < 3; i++) await pool.release();
    await done;
    expect(store.get().itemList.map((item) => item.name)).toEqual([
      'Mail, "Work" ✓',
      'Recovery codes',
    ]);
    expect((await listItems(VAULT)).map((item) => item.name).sort()).toEqual([
      'Mail, "Work" ✓',
      'Recovery codes',
    ]);
    expect(logged(store)).toEqual(['Imported 1 credential and 1 note from KeePassXC CSV']);
    expect(store.get().dialogRequest.message).toContain(
      'Not imported, with nothing of them stored: row 3 (The sealer ran out of memory.)',
    );
  });

  it('a row the store cannot hold is named too, and nothing is listed for it', async () => {
    const store = openStore();
    await beginPasswordImport(store, picked(KEEPASSXC.fileName, KEEPASSXC.text), pagePool());
    refuseDatabaseWrites();
    await confirmPasswordImport(store);
    expect(store.get().itemList).toEqual([]);
    expect(logged(store)).toEqual([]);
    expect(store.get().dialogRequest).toMatchObject({
      title: 'Import Error',
      message: expect.stringMatching(
        /Not imported, with nothing of them stored: row 2 \(.+\); row 3 \(.+\); row 5 \(/,
      ),
    });
  });

  it('a lock stops it before the next item: nothing more is stored or listed, no alert', async () => {
    const store = openStore();
    const pool = heldPool();
    await beginPasswordImport(store, picked(KEEPASSXC.fileName, KEEPASSXC.text), pool);
    const done = confirmPasswordImport(store);
    await pool.release();
    await vi.waitUntil(() => store.get().itemList.length === 1);
    lockVault(store);
    await done;
    expect(store.get().itemList).toEqual([]);
    expect(store.get().passwordImport).toBeNull();
    expect((await listItems(VAULT)).map((item) => item.name)).toEqual(['Mail, "Work" ✓']);
    expect(logged(store)[0]).toBe('Imported 1 credential from KeePassXC CSV');
    expect(store.get().dialogRequest.isOpen).toBe(false);
  });

  it('a lock while sealed rows wait for their write stores none of them', async () => {
    const store = openStore();
    const pool = heldPool();
    await beginPasswordImport(store, picked(KEEPASSXC.fileName, KEEPASSXC.text), pool);
    const done = confirmPasswordImport(store);
    // the first row is sealed and waits for the second to be written with it
    await pool.release();
    expect(store.get().itemList).toEqual([]);
    lockVault(store);
    await done;
    expect(await listItems(VAULT)).toEqual([]);
    expect(logged(store).some((line) => line.startsWith('Imported'))).toBe(false);
    expect(store.get().dialogRequest.isOpen).toBe(false);
  });

  it('Stop ends it before the next item and says where it stopped', async () => {
    const store = openStore();
    const pool = heldPool();
    await beginPasswordImport(store, picked(KEEPASSXC.fileName, KEEPASSXC.text), pool);
    const done = confirmPasswordImport(store);
    await vi.waitUntil(() => importView(store)?.step === 'sealing');
    cancelPasswordImport(store);
    expect(importView(store)).toMatchObject({ step: 'sealing', stopping: true });
    await pool.release();
    await done;
    expect(store.get().itemList.map((item) => item.name)).toEqual(['Mail, "Work" ✓']);
    expect(store.get().dialogRequest).toMatchObject({
      title: 'Import Stopped',
      message: expect.stringContaining(
        'The import was stopped at 1 of 3; the rest was not imported.',
      ),
    });
  });
});

describe('the activity line', () => {
  it.each([
    [340, 0, 'Imported 340 credentials from KeePassXC CSV'],
    [1, 0, 'Imported 1 credential from KeePassXC CSV'],
    [2, 1, 'Imported 2 credentials and 1 note from KeePassXC CSV'],
    [0, 3, 'Imported 3 notes from KeePassXC CSV'],
  ])('%i credentials and %i notes: %s', (credentials, notes, line) => {
    expect(importedLine(credentials, notes, 'KeePassXC CSV')).toBe(line);
  });
});
