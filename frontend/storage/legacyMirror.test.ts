import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  MIGRATION_NOTICE,
  MIRROR_LIMIT,
  PENDING_KEY,
  SETTLED_KEY,
  VAULTS_INDEX_KEY,
  itemsKey,
} from './legacyMirror';
import { migrationHasRun, openVaultDatabase } from './connection';
import { ItemWriteLostError } from './storeErrors';
import {
  addItem,
  deleteItem,
  deleteVault,
  insertNewVault,
  listVaults,
  replaceItems,
  saveVault,
} from './vaultDatabase';
import type { VaultItem, VaultRecord } from './records';
import { item, itemWithListLength, payload, vault } from '../testing/fixtures';
import { IDBFactory } from 'fake-indexeddb';
import {
  databaseContents,
  fillKeyValueStore,
  freshProfile,
  mirrorText,
  refuseDatabaseWrites,
  reloadPage,
  storedItems,
  removeDatabase,
} from '../testing/storeKit';

beforeEach(() => {
  freshProfile();
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const ids = (items: VaultItem[]) => items.map((i) => i.id);
const names = (vaults: VaultRecord[]) => vaults.map((v) => v.name);
const mirroredItems = (vaultName: string): VaultItem[] | null => {
  const text = mirrorText(itemsKey(vaultName));
  return text === null ? null : JSON.parse(text);
};
const seedMirror = (vaults: VaultRecord[], items: Record<string, VaultItem[] | string> = {}) => {
  localStorage.setItem(VAULTS_INDEX_KEY, JSON.stringify(vaults));
  for (const [name, list] of Object.entries(items)) {
    localStorage.setItem(itemsKey(name), typeof list === 'string' ? list : JSON.stringify(list));
  }
};
const bigFile = (id: string, vaultName: string) =>
  item(id, vaultName, { encryptedPayload: payload('B'.repeat(MIRROR_LIMIT)) });

describe('the mirror texts', () => {
  it('are compact JSON with the fields in their written order', async () => {
    await saveVault({
      name: 'Work',
      canary: {
        ciphertext: 'Y2E=',
        salt: 'ab',
        iv: 'cd',
        algorithm: 'AES-GCM-256',
        iterations: 100000,
        tagLength: 128,
      },
      biometricEnrollment: false,
      createdAt: '2024-05-01T10:00:00.000Z',
    });
    await addItem('Work', {
      id: 'tavrin-1',
      vaultName: 'Work',
      name: 'a.txt',
      category: 'Text',
      mimeType: 'text/plain',
      size: 3,
      encryptedPayload: {
        ciphertext: 'eA==',
        salt: '01',
        iv: '02',
        algorithm: 'AES-GCM-256',
        iterations: 100000,
        tagLength: 128,
      },
      createdAt: '2024-05-02T11:00:00.000Z',
    });
    expect(mirrorText(VAULTS_INDEX_KEY)).toBe(
      '[{"name":"Work","canary":{"ciphertext":"Y2E=","salt":"ab","iv":"cd","algorithm":"AES-GCM-256","iterations":100000,"tagLength":128},' +
        '"biometricEnrollment":false,"createdAt":"2024-05-01T10:00:00.000Z"}]',
    );
    expect(mirrorText('tavrin_vault_items_Work')).toBe(
      '[{"id":"tavrin-1","vaultName":"Work","name":"a.txt","category":"Text","mimeType":"text/plain","size":3,' +
        '"encryptedPayload":{"ciphertext":"eA==","salt":"01","iv":"02","algorithm":"AES-GCM-256","iterations":100000,"tagLength":128},' +
        '"createdAt":"2024-05-02T11:00:00.000Z"}]',
    );
  });

  it('key item lists by the vault name unchanged', async () => {
    await addItem('My "vault" ü:/', item('tavrin-1', 'x'));
    expect(mirrorText('tavrin_vault_items_My "vault" ü:/')).not.toBeNull();
  });
});

describe('vault list steps', () => {
  it('listVaults realigns the mirror with the database, replacing text that is not JSON', async () => {
    await saveVault(vault('A'));
    localStorage.setItem(VAULTS_INDEX_KEY, '{broken');
    expect(names(await listVaults())).toEqual(['A']);
    expect(mirrorText(VAULTS_INDEX_KEY)).toBe(JSON.stringify([vault('A')]));
  });

  it('listVaults still answers when the mirror cannot be written', async () => {
    await saveVault(vault('A'));
    fillKeyValueStore();
    expect(names(await listVaults())).toEqual(['A']);
  });

  it('saveVault replaces the first mirrored entry of the same name, or appends', async () => {
    seedMirror([vault('B'), vault('A', 'old'), vault('A', 'older')]);
    await saveVault(vault('A', 'new'));
    await saveVault(vault('C'));
    const mirrored: VaultRecord[] = JSON.parse(mirrorText(VAULTS_INDEX_KEY)!);
    expect(mirrored.map((v) => [v.name, v.createdAt])).toEqual([
      ['B', vault('B').createdAt],
      ['A', 'new'],
      ['A', 'older'],
      ['C', vault('C').createdAt],
    ]);
  });

  it.each([
    [
      'the mirror holds invalid JSON',
      () => localStorage.setItem(VAULTS_INDEX_KEY, 'not json'),
      SyntaxError,
    ],
    [
      'the mirror holds something other than a list',
      () => localStorage.setItem(VAULTS_INDEX_KEY, '{"name":"A"}'),
      TypeError,
    ],
    ['the key-value store is full', fillKeyValueStore, DOMException],
  ])(
    'saveVault succeeds when %s but the database took the record; without a database it fails',
    async (_, breakMirror, errorType) => {
      vi.spyOn(console, 'warn').mockImplementation(() => undefined);
      await openVaultDatabase();
      breakMirror();
      await expect(saveVault(vault('A'))).resolves.toBeUndefined();
      removeDatabase();
      await expect(saveVault(vault('B'))).rejects.toBeInstanceOf(errorType);
      vi.unstubAllGlobals();
      freshProfile();
    },
  );

  it('deleteVault removes every mirrored entry of the name and the item list, even with no vault list', async () => {
    seedMirror([vault('A'), vault('B'), vault('A')], {
      A: [item('tavrin-1', 'A')],
      B: [item('tavrin-2', 'B')],
    });
    await deleteVault('A');
    expect(names(JSON.parse(mirrorText(VAULTS_INDEX_KEY)!))).toEqual(['B']);
    expect(mirrorText(itemsKey('A'))).toBeNull();
    expect(mirrorText(itemsKey('B'))).not.toBeNull();

    localStorage.removeItem(VAULTS_INDEX_KEY);
    await deleteVault('B');
    expect(mirrorText(itemsKey('B'))).toBeNull();
    expect(mirrorText(VAULTS_INDEX_KEY)).toBeNull();
  });

  it('deleteVault fails on an invalid vault list and then keeps the item list', async () => {
    await openVaultDatabase();
    localStorage.setItem(VAULTS_INDEX_KEY, '[oops');
    localStorage.setItem(itemsKey('A'), '[]');
    await expect(deleteVault('A')).rejects.toBeInstanceOf(SyntaxError);
    expect(mirrorText(itemsKey('A'))).toBe('[]');
  });
});

describe('item list steps', () => {
  it('listItems answers from the mirror when the database holds no item of the vault and has not taken the mirror in', async () => {
    await databaseContents();
    // as in a profile whose migration never committed
    localStorage.removeItem(SETTLED_KEY);
    seedMirror([], { V: [item('tavrin-m', 'V')], Bad: '[nope' });
    expect(await storedItems('V')).toEqual([item('tavrin-m', 'V')]);
    expect(await storedItems('Bad')).toEqual([]);
    await addItem('V', item('tavrin-d', 'V'));
    localStorage.setItem(itemsKey('V'), JSON.stringify([item('tavrin-m', 'V')]));
    expect(ids(await storedItems('V'))).toEqual(['tavrin-d']);
  });

  it('listItems of a settled database shows no leftover of items deleted just before a crash', async () => {
    await addItem('V', item('tavrin-last', 'V'));
    const mirrorBefore = localStorage.getItem(itemsKey('V'));
    await deleteItem('V', 'tavrin-last');
    localStorage.setItem(itemsKey('V'), mirrorBefore!);
    await reloadPage();
    expect(await storedItems('V')).toEqual([]);
  });

  it('addItem replaces the first mirrored entry of the id, or appends, with the vault named in the call', async () => {
    seedMirror([], {
      V: [item('tavrin-1', 'V'), item('tavrin-2', 'V'), item('tavrin-1', 'V', { name: 'twin' })],
    });
    await addItem('V', item('tavrin-1', 'Elsewhere', { name: 'new' }));
    await addItem('V', item('tavrin-3', 'Elsewhere'));
    expect(mirroredItems('V')!.map((i) => [i.id, i.name, i.vaultName])).toEqual([
      ['tavrin-1', 'new', 'V'],
      ['tavrin-2', 'tavrin-2.txt', 'V'],
      ['tavrin-1', 'twin', 'V'],
      ['tavrin-3', 'tavrin-3.txt', 'V'],
    ]);
  });

  it('replaceItems mirrors the list exactly as given, without rewriting its vault names', async () => {
    const list = [item('tavrin-2', 'Other'), item('tavrin-1', 'V')];
    await replaceItems('V', list);
    expect(mirrorText(itemsKey('V'))).toBe(JSON.stringify(list));
    expect((await databaseContents()).items.map((i) => i.vaultName)).toEqual(['V', 'V']);
  });

  it('deleteItem rewrites the mirrored list without the id, with no size limit, and leaves an absent list absent', async () => {
    await openVaultDatabase();
    const big = [
      bigFile('tavrin-big', 'V'),
      item('tavrin-1', 'V'),
      item('tavrin-1', 'V'),
      item('tavrin-2', 'V'),
    ];
    seedMirror([], { V: big });
    await deleteItem('V', 'tavrin-1');
    expect(ids(mirroredItems('V')!)).toEqual(['tavrin-big', 'tavrin-2']);

    await deleteItem('W', 'tavrin-2');
    expect(mirrorText(itemsKey('W'))).toBeNull();
  });

  describe('the mirror limit of 2,097,152 characters', () => {
    it.each([
      ['addItem', MIRROR_LIMIT - 1, true],
      ['addItem', MIRROR_LIMIT, false],
      ['replaceItems', MIRROR_LIMIT - 1, true],
      ['replaceItems', MIRROR_LIMIT, false],
    ])('%s with a list of %i characters: mirrored %s', async (operation, length, mirrored) => {
      const first = item('tavrin-0', 'V');
      await addItem('V', first);
      const sized = itemWithListLength('tavrin-1', 'V', length);
      expect(JSON.stringify([sized])).toHaveLength(length);

      if (operation === 'addItem') {
        localStorage.removeItem(itemsKey('V'));
        await addItem('V', sized);
      } else {
        await replaceItems('V', [sized]);
      }

      expect(mirrorText(itemsKey('V'))).toBe(mirrored ? JSON.stringify([sized]) : null);
      expect(ids((await databaseContents()).items)).toEqual(
        operation === 'addItem' ? ['tavrin-0', 'tavrin-1'] : ['tavrin-1'],
      );
    });

    it('the vault list has no limit', async () => {
      const hugeName = 'N'.repeat(MIRROR_LIMIT);
      await saveVault(vault(hugeName));
      expect(mirrorText(VAULTS_INDEX_KEY)!.length).toBeGreaterThan(MIRROR_LIMIT);
    });
  });
});

describe('the migration', () => {
  it('brings a profile that exists only in the mirror into the database at the first listing', async () => {
    seedMirror([vault('Home'), vault('Work')], {
      Home: [item('tavrin-h2', 'Home'), item('tavrin-h1', 'WrongName')],
      Work: [item('tavrin-w1', 'Work')],
    });
    expect(names(await listVaults())).toEqual(['Home', 'Work']);

    const contents = await databaseContents();
    expect(names(contents.vaults)).toEqual(['Home', 'Work']);
    expect(contents.items.map((i) => [i.id, i.vaultName])).toEqual([
      ['tavrin-h1', 'Home'],
      ['tavrin-h2', 'Home'],
      ['tavrin-w1', 'Work'],
    ]);
  });

  it('adds what only the mirror has, and never replaces a record the database holds', async () => {
    await saveVault(vault('Home', 'db'));
    await saveVault(vault('OnlyInDatabase'));
    await addItem('Home', item('tavrin-1', 'Home', { name: 'db copy' }));
    await addItem('Home', item('tavrin-2', 'Home'));
    // a profile from before the database took the mirror in, with copies of both kinds
    localStorage.removeItem(SETTLED_KEY);
    seedMirror([vault('Home', 'mirror'), vault('OnlyInMirror')], {
      Home: [item('tavrin-1', 'Home', { name: 'mirror copy' }), item('tavrin-3', 'Home')],
    });

    await reloadPage();
    const listed = await listVaults();

    expect(listed.map((v) => [v.name, v.createdAt])).toEqual([
      ['Home', 'db'],
      ['OnlyInDatabase', vault('x').createdAt],
      ['OnlyInMirror', vault('x').createdAt],
    ]);
    expect((await storedItems('Home')).map((i) => [i.id, i.name])).toEqual([
      ['tavrin-1', 'db copy'],
      ['tavrin-2', 'tavrin-2.txt'],
      ['tavrin-3', 'tavrin-3.txt'],
    ]);
    expect(mirrorText(SETTLED_KEY)).not.toBeNull();
  });

  it('runs once per page load, and again only after a reload', async () => {
    await listVaults();
    expect(migrationHasRun()).toBe(true);
    // data that reached only the mirror, in a profile that never settled
    localStorage.removeItem(SETTLED_KEY);
    seedMirror([vault('Late')]);
    await saveVault(vault('Other'));
    localStorage.setItem(VAULTS_INDEX_KEY, JSON.stringify([vault('Late')]));
    expect(names(await listVaults())).toEqual(['Other']);

    localStorage.setItem(VAULTS_INDEX_KEY, JSON.stringify([vault('Late')]));
    await reloadPage();
    expect(migrationHasRun()).toBe(false);
    expect(names(await listVaults())).toEqual(['Late', 'Other']);
  });

  it('copies the whole mirror again into a database created anew', async () => {
    await saveVault(vault('Kept'));
    await addItem('Kept', item('tavrin-k', 'Kept'));
    // the database's files are gone; the key-value store is still there
    globalThis.indexedDB = new IDBFactory();
    expect(names(await listVaults())).toEqual(['Kept']);
    expect(ids((await databaseContents()).items)).toEqual(['tavrin-k']);
  });

  it('is not marked done by an open that failed, so a later open still migrates', async () => {
    await reloadPage();
    const database = globalThis.indexedDB;
    seedMirror([vault('Kept')]);
    removeDatabase();
    expect(names(await listVaults())).toEqual(['Kept']);
    expect(migrationHasRun()).toBe(false);

    globalThis.indexedDB = database;
    await listVaults();
    expect(names((await databaseContents()).vaults)).toEqual(['Kept']);
  });

  it.each<[string, () => void, string[], string[], number]>([
    [
      'invalid JSON in the vault list',
      () => localStorage.setItem(VAULTS_INDEX_KEY, '[{'),
      [],
      [],
      1,
    ],
    [
      'a vault list that is not a list',
      () => localStorage.setItem(VAULTS_INDEX_KEY, '7'),
      [],
      [],
      1,
    ],
    [
      'a record without a name',
      () =>
        seedMirror([vault('First'), { canary: payload() } as never, vault('Third')], {
          First: [item('tavrin-1', 'First')],
          Third: [item('tavrin-3', 'Third')],
        }),
      ['First', 'Third'],
      ['tavrin-1', 'tavrin-3'],
      1,
    ],
    [
      'a record whose name is not text',
      () => seedMirror([{ ...vault('X'), name: 7 } as never, vault('Second')]),
      ['Second'],
      [],
      1,
    ],
    [
      'an item without an id',
      () =>
        seedMirror([vault('First'), vault('Second')], {
          First: [item('tavrin-1', 'First'), { name: 'no id' } as never, item('tavrin-3', 'First')],
          Second: [item('tavrin-2', 'Second')],
        }),
      ['First', 'Second'],
      ['tavrin-1', 'tavrin-2', 'tavrin-3'],
      1,
    ],
    [
      'invalid JSON in an item list',
      () =>
        seedMirror([vault('First'), vault('Second')], {
          First: '[{"id":',
          Second: [item('tavrin-2', 'Second')],
        }),
      ['First', 'Second'],
      ['tavrin-2'],
      1,
    ],
  ])(
    'skips %s with a console notice and copies everything else',
    async (_, seed, vaultsCopied, itemsCopied, notices) => {
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
      seed();

      await expect(listVaults()).resolves.toBeDefined();

      const migrationNotices = warn.mock.calls.filter((call) => call[0] === MIGRATION_NOTICE);
      expect(migrationNotices).toHaveLength(notices);
      expect(migrationNotices[0][1]).toBeInstanceOf(Error);
      const contents = await databaseContents();
      expect(names(contents.vaults)).toEqual(vaultsCopied);
      expect(ids(contents.items)).toEqual(itemsCopied);
      expect(migrationHasRun()).toBe(true);
    },
  );

  it('a listing keeps in the mirror a vault that only the mirror holds, record and canary', async () => {
    const mirrorOnly = vault('OnlyMirrored');
    // the migration's transaction fails, so the database never receives the mirror's vault
    await databaseContents();
    localStorage.removeItem(SETTLED_KEY);
    seedMirror([mirrorOnly], { OnlyMirrored: [item('tavrin-m', 'OnlyMirrored')] });
    await saveVault(vault('Stored'));

    expect(names(await listVaults())).toEqual(['Stored']);
    const index = JSON.parse(mirrorText(VAULTS_INDEX_KEY)!) as VaultRecord[];
    expect(index).toEqual([vault('Stored'), mirrorOnly]);

    // the next start copies it in, and a new vault of the same name is refused meanwhile
    await expect(insertNewVault(vault('onlymirrored'))).rejects.toThrow('already stored');
    await reloadPage();
    expect(names(await listVaults())).toEqual(['OnlyMirrored', 'Stored']);
    expect(ids(await storedItems('OnlyMirrored'))).toEqual(['tavrin-m']);
  });

  it('with an invalid vault list, a listing replaces it and saving goes on', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    localStorage.setItem(VAULTS_INDEX_KEY, 'garbage');
    await openVaultDatabase();
    await expect(saveVault(vault('A'))).resolves.toBeUndefined();
    expect(names(await listVaults())).toEqual(['A']);
    await expect(saveVault(vault('B'))).resolves.toBeUndefined();
    expect(names(JSON.parse(mirrorText(VAULTS_INDEX_KEY)!))).toEqual(['A', 'B']);
  });
});

describe('a crash after a reported write', () => {
  // The engine writes the key-value store to disk up to half a second after the database: a
  // crash in between leaves the mirror as it was before the write. Each case takes that copy of
  // the key-value store before the write and puts it back after, then starts the page again.
  const snapshot = () => Object.fromEntries(Object.entries(localStorage));
  const crashBackTo = (copy: Record<string, string>) => {
    localStorage.clear();
    for (const [key, value] of Object.entries(copy)) localStorage.setItem(key, value);
  };

  it.each<[string, () => Promise<void>, () => Promise<unknown>, unknown]>([
    [
      'an edited item keeps its new copy',
      () => replaceItems('V', [item('tavrin-1', 'V', { name: 'new' }), item('tavrin-2', 'V')]),
      async () => (await storedItems('V')).map((i) => i.name),
      ['new', 'tavrin-2.txt'],
    ],
    [
      'a deleted item stays deleted',
      () => deleteItem('V', 'tavrin-1'),
      async () => ids(await storedItems('V')),
      ['tavrin-2'],
    ],
    [
      'a deleted vault stays deleted, with its items',
      () => deleteVault('V'),
      async () => [names(await listVaults()), ids(await storedItems('V'))],
      [['W'], []],
    ],
    [
      'a vault emptied of its items stays empty',
      () => replaceItems('V', []),
      async () => ids(await storedItems('V')),
      [],
    ],
  ])('%s', async (_, write, read, expected) => {
    await saveVault(vault('V'));
    await saveVault(vault('W'));
    await addItem('V', item('tavrin-1', 'V', { name: 'old' }));
    await addItem('V', item('tavrin-2', 'V'));
    await reloadPage();
    await listVaults();
    const before = snapshot();
    await write();
    crashBackTo(before);

    for (let start = 0; start < 2; start++) {
      await reloadPage();
      expect(await read()).toEqual(expected);
    }
  });

  it('a vault deleted just before a crash does not block a new vault of its name', async () => {
    await saveVault(vault('Gone'));
    await addItem('Gone', item('tavrin-g', 'Gone'));
    const before = snapshot();
    await deleteVault('Gone');
    crashBackTo(before);
    await reloadPage();
    expect(names(await listVaults())).toEqual([]);
    expect(mirrorText(itemsKey('Gone'))).toBeNull();
    await expect(insertNewVault(vault('gone'))).resolves.toBeUndefined();
    expect(await storedItems('gone')).toEqual([]);
  });
});

describe('writes made without a database reach it at the next start', () => {
  async function withoutDatabase(work: () => Promise<void>): Promise<void> {
    const database = globalThis.indexedDB;
    removeDatabase();
    await work();
    globalThis.indexedDB = database;
    await reloadPage();
  }

  beforeEach(async () => {
    await saveVault(vault('V'));
    await addItem('V', item('tavrin-1', 'V', { name: 'stored' }));
    await addItem('V', item('tavrin-2', 'V'));
    await reloadPage();
  });

  it('new vaults and items, edits and deletions', async () => {
    await withoutDatabase(async () => {
      await insertNewVault(vault('New'));
      await addItem('New', item('tavrin-n', 'New'));
      await addItem('V', item('tavrin-1', 'V', { name: 'edited offline' }));
      await deleteItem('V', 'tavrin-2');
      await addItem('V', item('tavrin-3', 'V'));
    });
    expect(names(await listVaults())).toEqual(['New', 'V']);
    const contents = await databaseContents();
    expect(contents.items.map((i) => [i.id, i.name])).toEqual([
      ['tavrin-1', 'edited offline'],
      ['tavrin-3', 'tavrin-3.txt'],
      ['tavrin-n', 'tavrin-n.txt'],
    ]);
    expect(mirrorText(PENDING_KEY)).toBeNull();
  });

  it('a vault deleted without a database is deleted from it, with its items', async () => {
    await withoutDatabase(() => deleteVault('V'));
    expect(await listVaults()).toEqual([]);
    expect((await databaseContents()).items).toEqual([]);
  });

  it('a change applied once is not applied again over a newer write', async () => {
    await withoutDatabase(() => addItem('V', item('tavrin-1', 'V', { name: 'offline' })));
    const pending = mirrorText(PENDING_KEY);
    await listVaults();
    await addItem('V', item('tavrin-1', 'V', { name: 'newest' }));
    // a crash lost the emptied list of pending writes and the newest mirror copy
    localStorage.setItem(PENDING_KEY, pending!);
    localStorage.setItem(
      itemsKey('V'),
      JSON.stringify([item('tavrin-1', 'V', { name: 'offline' }), item('tavrin-2', 'V')]),
    );
    await reloadPage();
    expect((await storedItems('V')).map((i) => i.name)).toEqual(['newest', 'tavrin-2.txt']);
  });

  it('a write that failed without a database is not applied later', async () => {
    await withoutDatabase(async () => {
      fillKeyValueStore();
      await expect(addItem('V', item('tavrin-x', 'V'))).rejects.toBeInstanceOf(ItemWriteLostError);
      await expect(deleteItem('V', 'tavrin-1')).rejects.toBeInstanceOf(ItemWriteLostError);
      vi.unstubAllGlobals();
    });
    expect(ids(await storedItems('V'))).toEqual(['tavrin-1', 'tavrin-2']);
  });
});

describe('a lagging mirror never wins', () => {
  it('an item renamed while its vault is over the limit keeps its new name after a reload', async () => {
    await saveVault(vault('V'));
    await addItem('V', item('tavrin-note', 'V', { name: 'old name' }));
    expect(mirroredItems('V')).toHaveLength(1);
    await addItem('V', bigFile('tavrin-big', 'V'));

    const listed = await storedItems('V');
    await replaceItems(
      'V',
      listed.map((i) => (i.id === 'tavrin-note' ? { ...i, name: 'new name' } : i)),
    );

    await reloadPage();
    expect((await storedItems('V')).map((i) => [i.id, i.name])).toEqual([
      ['tavrin-big', 'tavrin-big.txt'],
      ['tavrin-note', 'new name'],
    ]);
  });

  it('an item deleted in a vault over the limit does not come back', async () => {
    await saveVault(vault('V'));
    await addItem('V', item('tavrin-gone', 'V'));
    await addItem('V', bigFile('tavrin-big', 'V'));
    await deleteItem('V', 'tavrin-gone');
    await reloadPage();
    expect(ids(await storedItems('V'))).toEqual(['tavrin-big']);
  });

  it('a full key-value store drops the stale list while the database keeps the write', async () => {
    await saveVault(vault('V'));
    await addItem('V', item('tavrin-1', 'V', { name: 'before' }));
    fillKeyValueStore();
    await expect(addItem('V', item('tavrin-1', 'V', { name: 'after' }))).resolves.toBeUndefined();
    vi.unstubAllGlobals();
    expect(mirrorText(itemsKey('V'))).toBeNull();
    await reloadPage();
    expect((await storedItems('V'))[0].name).toBe('after');
  });

  it('without a database the mirror keeps its data when it cannot take a write', async () => {
    removeDatabase();
    await addItem('V', item('tavrin-1', 'V'));
    await expect(addItem('V', bigFile('tavrin-big', 'V'))).rejects.toBeInstanceOf(
      ItemWriteLostError,
    );
    expect(ids(mirroredItems('V')!)).toEqual(['tavrin-1']);
  });
});

describe('a write that lands nowhere fails', () => {
  const writes: Array<[string, () => Promise<void>]> = [
    ['addItem', () => addItem('V', item('tavrin-new', 'V'))],
    ['replaceItems', () => replaceItems('V', [item('tavrin-new', 'V')])],
    ['deleteItem', () => deleteItem('V', 'tavrin-old')],
  ];

  it.each(writes)('%s, refused by the database and by a full key-value store', async (_, write) => {
    await addItem('V', item('tavrin-old', 'V'));
    refuseDatabaseWrites();
    fillKeyValueStore();
    const failure = await write().catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(ItemWriteLostError);
    expect((failure as Error).message).toContain('"V" was not saved');
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    expect(ids((await databaseContents()).items)).toEqual(['tavrin-old']);
  });

  it.each(writes)(
    '%s, refused by the database though the mirror could take it, fails and changes neither copy',
    async (_, write) => {
      await addItem('V', item('tavrin-old', 'V'));
      refuseDatabaseWrites();
      await expect(write()).rejects.toBeInstanceOf(ItemWriteLostError);
      expect(ids(mirroredItems('V')!)).toEqual(['tavrin-old']);
      vi.restoreAllMocks();
      await reloadPage();
      expect(ids(await storedItems('V'))).toEqual(['tavrin-old']);
    },
  );

  it('a file over the limit that the database refuses is reported, not listed as stored', async () => {
    refuseDatabaseWrites();
    await expect(addItem('V', bigFile('tavrin-big', 'V'))).rejects.toBeInstanceOf(
      ItemWriteLostError,
    );
    vi.restoreAllMocks();
    expect(await storedItems('V')).toEqual([]);
  });

  it('a delete the database refuses in a vault with no mirrored list is reported', async () => {
    await addItem('V', bigFile('tavrin-big', 'V'));
    refuseDatabaseWrites();
    await expect(deleteItem('V', 'tavrin-big')).rejects.toBeInstanceOf(ItemWriteLostError);
  });
});

describe('mirror-only mode (no object database)', () => {
  it('every operation works from the mirror, and a reload finds the same vaults and items', async () => {
    removeDatabase();
    await insertNewVault(vault('Solo'));
    await saveVault(vault('Second'));
    await addItem(
      'Solo',
      item('tavrin-file', 'Solo', { category: 'Image', encryptedPayload: payload('aW1hZ2U=') }),
    );
    await addItem('Solo', item('tavrin-gone', 'Solo'));
    const listed = await storedItems('Solo');
    await replaceItems('Solo', [...listed, item('tavrin-note', 'Solo', { category: 'Text' })]);
    await deleteItem('Solo', 'tavrin-gone');
    await addItem('Second', item('tavrin-s', 'Second'));
    await deleteVault('Second');

    const before = { vaults: await listVaults(), items: await storedItems('Solo') };
    await reloadPage();
    expect(await listVaults()).toEqual(before.vaults);
    expect(await storedItems('Solo')).toEqual(before.items);
    expect(names(before.vaults)).toEqual(['Solo']);
    expect(ids(before.items)).toEqual(['tavrin-file', 'tavrin-note']);
    expect(await storedItems('Second')).toEqual([]);
  });

  it.each([
    ['listVaults', VAULTS_INDEX_KEY, () => listVaults()],
    ['listItems', itemsKey('V'), () => storedItems('V')],
  ])('%s fails on invalid JSON, since the mirror is the only copy', async (_, key, read) => {
    removeDatabase();
    localStorage.setItem(key, '{');
    await expect(read()).rejects.toBeInstanceOf(SyntaxError);
  });

  it.each([
    ['listVaults', () => listVaults()],
    ['listItems', () => storedItems('V')],
  ])('%s of an empty or absent key gives an empty list', async (_, read) => {
    removeDatabase();
    expect(await read()).toEqual([]);
    localStorage.setItem(VAULTS_INDEX_KEY, '');
    localStorage.setItem(itemsKey('V'), '');
    expect(await read()).toEqual([]);
  });
});
