import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { VAULTS_INDEX_KEY, itemsKey } from './legacyMirror';
import { openVaultDatabase } from './connection';
import {
  DATABASE_NAME,
  DATABASE_VERSION,
  ITEMS_STORE,
  VAULTS_STORE,
  type VaultRecord,
} from './records';
import {
  ItemIdsTakenError,
  ItemWriteLostError,
  VaultNameTakenError,
  VaultWriteLostError,
} from './storeErrors';
import { insertRestoredVault } from './vaultRestore';
import {
  addItem,
  addItems,
  deleteItem,
  deleteVault,
  idsHeldElsewhere,
  insertNewVault,
  listVaults,
  replaceItems,
  saveVault,
} from './vaultDatabase';
import type { VaultItem } from './records';
import { heedItemWrites } from './itemWriteNotice';
import { item, payload, vault } from '../testing/fixtures';
import {
  databaseContents,
  failCommitsAfterRequests,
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
  heedItemWrites(null);
});

const ids = (items: VaultItem[]) => items.map((i) => i.id);
const names = (vaults: VaultRecord[]) => vaults.map((v) => v.name);
const byId = (items: VaultItem[]) => [...items].sort((a, b) => (a.id < b.id ? -1 : 1));

describe('a fresh profile', () => {
  it('lists no vaults and leaves the database created with its three stores and the index', async () => {
    expect(await listVaults()).toEqual([]);
    const db = await openVaultDatabase();
    expect(db.name).toBe(DATABASE_NAME);
    expect(db.version).toBe(DATABASE_VERSION);
    const transaction = db.transaction(['vaults', 'vault_items', 'item_contents'], 'readonly');
    expect(transaction.objectStore('vaults').keyPath).toBe('name');
    expect(transaction.objectStore('vaults').indexNames).toHaveLength(0);
    const items = transaction.objectStore('vault_items');
    expect(items.keyPath).toBe('id');
    expect(items.index('vaultName').keyPath).toBe('vaultName');
    expect(items.index('vaultName').unique).toBe(false);
    expect([...items.indexNames]).toEqual(['vaultName']);
    const contents = transaction.objectStore('item_contents');
    expect(contents.keyPath).toBeNull();
    expect(contents.indexNames).toHaveLength(0);
  });

  it('lists no items of an unknown vault', async () => {
    expect(await storedItems('Nobody')).toEqual([]);
  });
});

describe('vaults', () => {
  it('are listed in code-unit order of name, whatever order they were saved in', async () => {
    for (const name of ['b', 'Ä', 'a', 'Z', 'B', '_']) await saveVault(vault(name));
    expect((await listVaults()).map((v) => v.name)).toEqual(['B', 'Z', '_', 'a', 'b', 'Ä']);
  });

  it('saving a record of an existing name replaces it; names differing in case are two vaults', async () => {
    await saveVault(vault('Personal', '2024-01-01T00:00:00.000Z'));
    await saveVault(vault('personal'));
    await saveVault(vault('Personal', '2025-01-01T00:00:00.000Z'));
    const listed = await listVaults();
    expect(listed.map((v) => [v.name, v.createdAt])).toEqual([
      ['Personal', '2025-01-01T00:00:00.000Z'],
      ['personal', '2024-05-01T10:00:00.000Z'],
    ]);
  });

  it('refuses a record without a text name before writing anywhere', async () => {
    await expect(saveVault({ ...vault('x'), name: undefined } as never)).rejects.toThrow(TypeError);
    expect(mirrorText(VAULTS_INDEX_KEY)).toBeNull();
  });

  it('deleting a vault removes it with all of its items and only its items', async () => {
    await saveVault(vault('Work'));
    await saveVault(vault('Home'));
    await addItem('Work', item('tavrin-w1', 'Work'));
    await addItem('Work', item('tavrin-w2', 'Work'));
    await addItem('Home', item('tavrin-h1', 'Home'));

    await deleteVault('Work');

    expect((await listVaults()).map((v) => v.name)).toEqual(['Home']);
    expect(await storedItems('Work')).toEqual([]);
    expect(ids(await storedItems('Home'))).toEqual(['tavrin-h1']);
    const contents = await databaseContents();
    expect(ids(contents.items)).toEqual(['tavrin-h1']);
  });

  it('deleting an unknown vault changes nothing', async () => {
    await saveVault(vault('Home'));
    await addItem('Home', item('tavrin-h1', 'Home'));
    await deleteVault('Nowhere');
    expect((await databaseContents()).items).toHaveLength(1);
    expect((await listVaults()).map((v) => v.name)).toEqual(['Home']);
  });
});

describe('insertNewVault', () => {
  it.each([
    ['the same name', 'Personal', 'Personal'],
    ['lower case', 'Personal', 'personal'],
    ['upper case', 'Personal', 'PERSONAL'],
    ['accented letters in another case', 'Ärger', 'äRGER'],
  ])('refuses %s of a stored vault and keeps the stored one', async (_, stored, wanted) => {
    await saveVault(vault(stored));
    await addItem(stored, item('tavrin-kept', stored));
    const before = await listVaults();

    await expect(
      insertNewVault({ ...vault(wanted), canary: payload('another canary') }),
    ).rejects.toBeInstanceOf(VaultNameTakenError);

    expect(await listVaults()).toEqual(before);
    expect(ids(await storedItems(stored))).toEqual(['tavrin-kept']);
  });

  it('checks the database, not only what the mirror lists', async () => {
    await saveVault(vault('Travel'));
    localStorage.clear();
    await expect(insertNewVault(vault('TRAVEL'))).rejects.toBeInstanceOf(VaultNameTakenError);
  });

  it('stores a new name in the database and the mirror', async () => {
    await saveVault(vault('Personal'));
    await insertNewVault(vault('Personal 2'));
    expect((await databaseContents()).vaults.map((v) => v.name)).toEqual([
      'Personal',
      'Personal 2',
    ]);
    expect(JSON.parse(mirrorText(VAULTS_INDEX_KEY)!).map((v: { name: string }) => v.name)).toEqual([
      'Personal',
      'Personal 2',
    ]);
  });

  it('without a database checks the mirror', async () => {
    removeDatabase();
    await insertNewVault(vault('Solo'));
    await expect(insertNewVault(vault('sOLO'))).rejects.toBeInstanceOf(VaultNameTakenError);
    expect(await listVaults()).toEqual([vault('Solo')]);
  });
});

describe('insertRestoredVault', () => {
  const restored = vault('Restored');
  const items = [item('tavrin-r1', 'Restored'), item('tavrin-r2', 'Restored')];

  it('stores the record and every item under its name, in the database and the mirror', async () => {
    await insertRestoredVault(restored, [{ ...items[0], vaultName: 'Elsewhere' }, items[1]]);
    expect(await databaseContents()).toEqual({ vaults: [restored], items });
    expect(JSON.parse(mirrorText(itemsKey('Restored'))!)).toEqual(items);
    expect(await storedItems('Restored')).toEqual(items);
  });

  it.each([
    ['a stored name in another case', () => saveVault(vault('RESTORED')), VaultNameTakenError],
    [
      'a name only the mirror lists',
      async () => localStorage.setItem(VAULTS_INDEX_KEY, JSON.stringify([vault('restored')])),
      VaultNameTakenError,
    ],
    [
      'an id another vault holds',
      async () => {
        await saveVault(vault('Other'));
        await addItem('Other', item('tavrin-r2', 'Other'));
      },
      ItemIdsTakenError,
    ],
  ])('refuses %s and writes nothing', async (_, prepare, refusal) => {
    await prepare();
    const before = await databaseContents();
    const failure = await insertRestoredVault(restored, items).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(refusal);
    if (failure instanceof ItemIdsTakenError) expect(failure.ids).toEqual(['tavrin-r2']);
    expect(await databaseContents()).toEqual(before);
    expect(mirrorText(itemsKey('Restored'))).toBeNull();
  });

  describe('in several writes', () => {
    const many = ['tavrin-r1', 'tavrin-r2', 'tavrin-r3', 'tavrin-r4'].map((id) =>
      item(id, 'Restored'),
    );
    // a byte per write: every item goes in a write of its own, the record with the last
    const ONE_ITEM_PER_WRITE = 1;

    /** The write that puts `id` commits nothing, as when the disk fills at its commit. */
    function failTheWriteOf(id: string): void {
      const put = IDBObjectStore.prototype.put;
      vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(function (
        this: IDBObjectStore,
        ...args: Parameters<IDBObjectStore['put']>
      ) {
        const request = put.apply(this, args);
        if ((args[0] as VaultItem).id === id) {
          request.addEventListener('success', () => this.transaction.abort());
        }
        return request;
      });
    }

    it('stores every item and lists the vault only once the last has landed', async () => {
      await insertRestoredVault(restored, many, ONE_ITEM_PER_WRITE);
      expect(await databaseContents()).toEqual({ vaults: [restored], items: many });
      await reloadPage();
      expect(await storedItems('Restored')).toEqual(many);
    });

    it.each([
      ['a middle write', 'tavrin-r2'],
      ['the last write, the record with it', 'tavrin-r4'],
    ])('takes back what it stored when %s fails, and can be tried again', async (_, id) => {
      await saveVault(vault('Other'));
      await addItem('Other', item('tavrin-o1', 'Other'));
      const before = await databaseContents();
      failTheWriteOf(id);
      await expect(insertRestoredVault(restored, many, ONE_ITEM_PER_WRITE)).rejects.toBeInstanceOf(
        VaultWriteLostError,
      );
      expect(await databaseContents()).toEqual(before);
      expect(mirrorText(itemsKey('Restored'))).toBeNull();
      vi.restoreAllMocks();
      await insertRestoredVault(restored, many, ONE_ITEM_PER_WRITE);
      expect(await storedItems('Restored')).toEqual(many);
      expect(await storedItems('Other')).toEqual([item('tavrin-o1', 'Other')]);
    });
  });

  it('sweeps the items a cut-off restore left, and keeps those of vaults the mirror lists', async () => {
    // a restore killed between its writes: items stored, their vault's record never written
    await addItems('Restored', [items[0]]);
    await addItems('Ghost', [item('tavrin-g1', 'Ghost')]);
    await addItems('Mirrored', [item('tavrin-m1', 'Mirrored')]);
    localStorage.setItem(VAULTS_INDEX_KEY, JSON.stringify([vault('Mirrored')]));
    await insertRestoredVault(restored, items);
    expect(await storedItems('Restored')).toEqual(items);
    expect(ids((await databaseContents()).items)).toEqual(['tavrin-m1', 'tavrin-r1', 'tavrin-r2']);
  });

  it('a new vault never takes in the items a cut-off restore left under its name', async () => {
    await addItems('Fresh', [item('tavrin-f1', 'Fresh')]);
    await insertNewVault(vault('Fresh'));
    expect(await storedItems('Fresh')).toEqual([]);
    await reloadPage();
    expect(await storedItems('Fresh')).toEqual([]);
  });

  it('without a database refuses an id another mirrored vault holds', async () => {
    removeDatabase();
    await saveVault(vault('Other'));
    await addItem('Other', item('tavrin-r1', 'Other'));
    await expect(insertRestoredVault(restored, items)).rejects.toBeInstanceOf(ItemIdsTakenError);
    expect((await listVaults()).map((v) => v.name)).toEqual(['Other']);
    await insertRestoredVault(restored, [items[1]]);
    expect(await storedItems('Restored')).toEqual([items[1]]);
  });
});

describe('items', () => {
  it('are listed in ascending id order, whatever order they were added in', async () => {
    for (const id of ['tavrin-b', 'tavrin-B', 'tavrin-a9', 'tavrin-a10', 'tavrin-0'])
      await addItem('V', item(id, 'V'));
    expect(ids(await storedItems('V'))).toEqual([
      'tavrin-0',
      'tavrin-B',
      'tavrin-a10',
      'tavrin-a9',
      'tavrin-b',
    ]);
  });

  it('addItem stores the item under the vault named in the call and replaces one of the same id', async () => {
    await addItem('Mine', item('tavrin-1', 'Elsewhere'));
    await addItem('Mine', item('tavrin-1', 'Mine', { name: 'renamed.txt' }));
    expect(await storedItems('Elsewhere')).toEqual([]);
    expect(await storedItems('Mine')).toEqual([item('tavrin-1', 'Mine', { name: 'renamed.txt' })]);
  });

  it('addItems stores a batch under the named vault in both copies, replacing ids it repeats', async () => {
    await addItem('V', item('tavrin-2', 'V', { name: 'old.txt' }));
    await addItems('V', [
      item('tavrin-1', 'Elsewhere'),
      item('tavrin-2', 'V', { name: 'new.txt' }),
      item('tavrin-3', 'V'),
    ]);
    const expected = [
      item('tavrin-1', 'V'),
      item('tavrin-2', 'V', { name: 'new.txt' }),
      item('tavrin-3', 'V'),
    ];
    expect(await storedItems('V')).toEqual(expected);
    // the mirror keeps the order it had, the new ids after the ones it held
    expect(JSON.parse(mirrorText(itemsKey('V'))!)).toEqual([expected[1], expected[0], expected[2]]);
    await reloadPage();
    expect(await storedItems('V')).toEqual(expected);
  });

  it('replaceItems leaves the vault holding exactly the given list', async () => {
    await addItem('V', item('tavrin-keep', 'V'));
    await addItem('V', item('tavrin-drop', 'V'));
    await addItem('V', item('tavrin-edit', 'V'));
    await addItem('Other', item('tavrin-other', 'Other'));
    await addItem('Other', item('tavrin-moved', 'Other'));

    const listed = await storedItems('V');
    const next = [
      listed.find((i) => i.id === 'tavrin-keep')!,
      {
        ...listed.find((i) => i.id === 'tavrin-edit')!,
        name: 'edited',
        encryptedPayload: payload('bmV3'),
      },
      item('tavrin-new', 'V'),
      item('tavrin-moved', 'Other'),
    ];
    await replaceItems('V', next);

    expect(await storedItems('V')).toEqual(byId(next.map((i) => ({ ...i, vaultName: 'V' }))));
    expect(ids(await storedItems('Other'))).toEqual(['tavrin-other']);
  });

  it('replaceItems with an empty list removes every item of the vault', async () => {
    await addItem('V', item('tavrin-1', 'V'));
    await addItem('W', item('tavrin-2', 'W'));
    await replaceItems('V', []);
    expect(ids((await databaseContents()).items)).toEqual(['tavrin-2']);
    expect(mirrorText(itemsKey('V'))).toBe('[]');
  });

  it('replaceItems with an id listed twice keeps the last', async () => {
    const listed = (await addItem('V', item('tavrin-1', 'V')), await storedItems('V'));
    await replaceItems('V', [{ ...listed[0], name: 'first' }, listed[0]]);
    expect((await storedItems('V'))[0].name).toBe('tavrin-1.txt');
    await replaceItems('V', [listed[0], { ...listed[0], name: 'second' }]);
    expect((await storedItems('V'))[0].name).toBe('second');
  });

  it('deleting an unknown id changes nothing and does not fail', async () => {
    await addItem('V', item('tavrin-1', 'V'));
    await expect(deleteItem('V', 'tavrin-none')).resolves.toBeUndefined();
    expect(ids(await storedItems('V'))).toEqual(['tavrin-1']);
  });

  it('deleteItem removes the id whatever vault is named', async () => {
    await addItem('V', item('tavrin-1', 'V'));
    await deleteItem('Another', 'tavrin-1');
    expect((await databaseContents()).items).toEqual([]);
  });

  it('refuses an item without an id before writing anywhere', async () => {
    await expect(addItem('V', { ...item('x', 'V'), id: '' })).rejects.toThrow(TypeError);
    await expect(
      replaceItems('V', [item('a', 'V'), { ...item('b', 'V'), id: undefined } as never]),
    ).rejects.toThrow(TypeError);
    expect((await databaseContents()).items).toEqual([]);
    expect(mirrorText(itemsKey('V'))).toBeNull();
  });
});

it("idsHeldElsewhere names the ids that another vault's items hold, and only those", async () => {
  await addItems('A', [item('tavrin-a1', 'A'), item('tavrin-a2', 'A')]);
  await addItem('A B', item('tavrin-b1', 'A B'));
  expect(
    await idsHeldElsewhere('A', ['tavrin-a1', 'tavrin-b1', 'tavrin-new', 'tavrin-b1']),
  ).toEqual(['tavrin-b1']);
  expect(await idsHeldElsewhere('A B', ['tavrin-b1'])).toEqual([]);
});

describe('the listener of item writes', () => {
  it('hears of each save and deletion before it is made, but not of writes made unannounced', async () => {
    const heard: string[] = [];
    heedItemWrites(async (vaultName, written) => {
      // the mark comes first: nothing of the write is stored yet
      const stored = ids(await storedItems(vaultName));
      heard.push(`${vaultName}: ${written.join(' ')} (stored: ${stored.join(' ')})`);
      return () => heard.push(`ended: ${written.join(' ')}`);
    });
    await addItem('V', item('tavrin-1', 'V'));
    await addItems('V', [item('tavrin-2', 'V'), item('tavrin-3', 'V')]);
    await deleteItem('V', 'tavrin-1');
    await addItem('V', item('tavrin-4', 'V'), { announce: false });
    await deleteItem('V', 'tavrin-2', { announce: false });
    expect(heard).toEqual([
      'V: tavrin-1 (stored: )',
      'ended: tavrin-1',
      'V: tavrin-2 tavrin-3 (stored: tavrin-1)',
      'ended: tavrin-2 tavrin-3',
      'V: tavrin-1 (stored: tavrin-1 tavrin-2 tavrin-3)',
      'ended: tavrin-1',
    ]);
    expect(ids(await storedItems('V'))).toEqual(['tavrin-3', 'tavrin-4']);
  });

  it('refuses a write whose listener failed, and stores nothing of it', async () => {
    await addItem('V', item('tavrin-1', 'V', { name: 'kept.txt' }));
    heedItemWrites(async () => {
      throw new Error('the sync database refused the mark');
    });
    await expect(addItem('V', item('tavrin-1', 'V', { name: 'lost.txt' }))).rejects.toThrow(
      /refused the mark/,
    );
    await expect(deleteItem('V', 'tavrin-1')).rejects.toThrow(/refused the mark/);
    expect(await storedItems('V')).toEqual([item('tavrin-1', 'V', { name: 'kept.txt' })]);
  });
});

describe('replaceItems writes only what changed, with the outcome of a full rewrite', () => {
  // Each case changes what the caller hands back after a listing; afterwards the database must
  // hold exactly the list, as if every record had been rewritten.
  const cases: Array<[string, (listed: VaultItem[]) => Promise<VaultItem[]> | VaultItem[]]> = [
    [
      'an item renamed in place',
      (listed) => {
        listed[0].name = 'renamed in place';
        return listed;
      },
    ],
    [
      'a payload changed in place',
      (listed) => {
        listed[1].encryptedPayload.ciphertext = 'Y2hhbmdlZA==';
        return listed;
      },
    ],
    [
      'a field added in place',
      (listed) => {
        (listed[0] as unknown as Record<string, unknown>).note = 'extra';
        return listed;
      },
    ],
    [
      'a listed object whose id was written again since',
      async (listed) => {
        await addItem('V', item(listed[0].id, 'V', { name: 'written later' }));
        return listed;
      },
    ],
    [
      'a listed object whose item was deleted since',
      async (listed) => {
        await deleteItem('V', listed[0].id);
        return listed;
      },
    ],
    [
      'a listed object whose item another replace moved away',
      async (listed) => {
        await replaceItems('Other', [listed[0]]);
        return listed;
      },
    ],
    [
      'a listed object whose vault was deleted since',
      async (listed) => {
        await deleteVault('V');
        return listed;
      },
    ],
    [
      'an item added to the vault since the listing, and not in the list',
      async (listed) => {
        await addItem('V', item('tavrin-3', 'V'));
        return listed;
      },
    ],
    [
      'an item another vault took over since the listing',
      async (listed) => {
        await addItem('Other', listed[1]);
        return [listed[0]];
      },
    ],
    [
      'an item that came in from another vault since the listing',
      async (listed) => {
        await addItem('Other', item('tavrin-0', 'Other'));
        await addItem('V', item('tavrin-0', 'Other'));
        return listed;
      },
    ],
    [
      'a write the database refused since the listing',
      async (listed) => {
        const spy = vi.spyOn(IDBDatabase.prototype, 'transaction').mockImplementationOnce(() => {
          throw new DOMException('refused', 'UnknownError');
        });
        await expect(replaceItems('V', [listed[1]])).rejects.toThrow('was not saved');
        spy.mockRestore();
        return listed;
      },
    ],
  ];

  it.each(cases)('%s', async (_, change) => {
    await addItem('V', item('tavrin-1', 'V'));
    await addItem('V', item('tavrin-2', 'V', { encryptedPayload: payload('c2Vjb25k') }));
    const next = await change(await storedItems('V'));
    const expected = byId(next.map((i) => ({ ...i, vaultName: 'V' })));
    const snapshot = structuredClone(expected);

    await replaceItems('V', next);

    expect((await databaseContents()).items.filter((i) => i.vaultName === 'V')).toEqual(snapshot);
    await reloadPage();
    expect(await storedItems('V')).toEqual(snapshot);
  });

  it('writes issued together take effect in the order they were issued', async () => {
    await addItem('V', item('tavrin-1', 'V'));
    await addItem('V', item('tavrin-2', 'V'));
    const listed = await storedItems('V');

    await Promise.all([replaceItems('V', listed), replaceItems('V', [listed[0]])]);
    expect(ids((await databaseContents()).items)).toEqual(['tavrin-1']);

    // an item write that lands while a whole-list write waits is not undone by it: the list
    // stands for what its caller saw when it began
    await Promise.all([
      addItem('V', item('tavrin-3', 'V')),
      replaceItems('V', [listed[0], listed[1]]),
    ]);
    expect(ids((await databaseContents()).items)).toEqual(['tavrin-1', 'tavrin-2', 'tavrin-3']);
    expect(ids(JSON.parse(mirrorText(itemsKey('V'))!))).toEqual([
      'tavrin-1',
      'tavrin-2',
      'tavrin-3',
    ]);

    await Promise.all([
      replaceItems('V', [listed[0], listed[1]]),
      deleteItem('V', 'tavrin-2'),
      replaceItems('V', [listed[0], listed[1]]),
    ]);
    expect(ids((await databaseContents()).items)).toEqual(['tavrin-1']);
    expect(ids(JSON.parse(mirrorText(itemsKey('V'))!))).toEqual(['tavrin-1']);

    // a whole-list write begun after them states the list on its own
    await replaceItems('V', [listed[1]]);
    expect(ids((await databaseContents()).items)).toEqual(['tavrin-2']);
  });

  it('an unchanged list after a reload is still exact', async () => {
    await addItem('V', item('tavrin-1', 'V'));
    await reloadPage();
    const listed = await storedItems('V');
    await replaceItems('V', [...listed, item('tavrin-2', 'V')]);
    expect(ids(await storedItems('V'))).toEqual(['tavrin-1', 'tavrin-2']);
  });
});

describe('a write counts as done only when its transaction commits', () => {
  it('an item whose commit fails, and which the mirror cannot take, is reported lost', async () => {
    failCommitsAfterRequests();
    fillKeyValueStore();
    await expect(addItem('V', item('tavrin-1', 'V'))).rejects.toBeInstanceOf(ItemWriteLostError);
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    expect((await databaseContents()).items).toEqual([]);
  });

  it('a batch whose commit fails stores none of it, in either copy', async () => {
    await addItem('V', item('tavrin-1', 'V'));
    failCommitsAfterRequests();
    fillKeyValueStore();
    await expect(
      addItems('V', [item('tavrin-2', 'V'), item('tavrin-3', 'V')]),
    ).rejects.toBeInstanceOf(ItemWriteLostError);
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    expect(ids((await databaseContents()).items)).toEqual(['tavrin-1']);
    expect(ids(JSON.parse(mirrorText(itemsKey('V'))!))).toEqual(['tavrin-1']);
  });

  it('a vault whose commit fails is reported, and neither copy holds it at the next start', async () => {
    failCommitsAfterRequests();
    await expect(saveVault(vault('Late'))).rejects.toBeInstanceOf(VaultWriteLostError);
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    expect(mirrorText(VAULTS_INDEX_KEY)).toBeNull();

    await reloadPage();
    expect(await listVaults()).toEqual([]);
  });

  it('a replace whose commit fails leaves the previous items whole', async () => {
    await addItem('V', item('tavrin-1', 'V'));
    await addItem('V', item('tavrin-2', 'V'));
    failCommitsAfterRequests();
    fillKeyValueStore();
    await expect(replaceItems('V', [item('tavrin-3', 'V')])).rejects.toBeInstanceOf(
      ItemWriteLostError,
    );
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    expect(ids((await databaseContents()).items)).toEqual(['tavrin-1', 'tavrin-2']);
  });

  it('a vault deletion whose commit fails takes nothing from the database', async () => {
    await saveVault(vault('Keep'));
    await addItem('Keep', item('tavrin-1', 'Keep'));
    failCommitsAfterRequests();
    await expect(deleteVault('Keep')).rejects.toBeInstanceOf(VaultWriteLostError);
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
    const contents = await databaseContents();
    expect(contents.vaults.map((v) => v.name)).toEqual(['Keep']);
    expect(ids(contents.items)).toEqual(['tavrin-1']);
    // the mirror keeps the vault and its items as well
    expect(names(JSON.parse(mirrorText(VAULTS_INDEX_KEY)!))).toEqual(['Keep']);
    expect(mirrorText(itemsKey('Keep'))).not.toBeNull();
  });

  it.each<[string, () => Promise<unknown>]>([
    ['insertNewVault', () => insertNewVault(vault('New'))],
    ['saveVault', () => saveVault(vault('New'))],
  ])('%s refused by the database fails and leaves the mirror without it', async (_, write) => {
    refuseDatabaseWrites();
    await expect(write()).rejects.toBeInstanceOf(VaultWriteLostError);
    expect(mirrorText(VAULTS_INDEX_KEY)).toBeNull();
  });

  it('a new vault the database stored succeeds though the key-value store is full', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    fillKeyValueStore();
    await expect(insertNewVault(vault('New'))).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalled();
    vi.unstubAllGlobals();
    await reloadPage();
    expect(names(await listVaults())).toEqual(['New']);
    await expect(insertNewVault(vault('new'))).rejects.toBeInstanceOf(VaultNameTakenError);
  });
});

describe('records that are not well formed', () => {
  it.each<[string, () => Promise<void>, () => Promise<unknown>, unknown]>([
    [
      'a vault in the database whose name is not text',
      async () => {
        await saveVault(vault('Good'));
        await putRaw(VAULTS_STORE, { ...vault('x'), name: 7 as never, canary: undefined });
      },
      async () => names(await listVaults()),
      ['Good'],
    ],
    [
      'a vault in the database without a canary',
      async () => {
        await saveVault(vault('Good'));
        await putRaw(VAULTS_STORE, { ...vault('Bad'), canary: undefined });
      },
      async () => names(await listVaults()),
      ['Good'],
    ],
    [
      'a mirrored vault whose name is not text, with no database',
      async () => {
        removeDatabase();
        localStorage.setItem(
          VAULTS_INDEX_KEY,
          JSON.stringify([{ ...vault('x'), name: 7 }, vault('Good')]),
        );
      },
      async () => names(await listVaults()),
      ['Good'],
    ],
    [
      'an item in the database whose name is not text',
      async () => {
        await addItem('V', item('tavrin-1', 'V'));
        await putRaw(ITEMS_STORE, { ...item('tavrin-2', 'V'), name: 7 as never });
      },
      async () => ids(await storedItems('V')),
      ['tavrin-1'],
    ],
    [
      'a mirrored item without a payload, with no database',
      async () => {
        removeDatabase();
        localStorage.setItem(
          itemsKey('V'),
          JSON.stringify([
            item('tavrin-1', 'V'),
            { ...item('tavrin-2', 'V'), encryptedPayload: null },
          ]),
        );
      },
      async () => ids(await storedItems('V')),
      ['tavrin-1'],
    ],
  ])('%s is skipped with a console warning', async (_, seed, read, expected) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await seed();
    expect(await read()).toEqual(expected);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(String(warn.mock.calls[0][0])).toContain('damaged');
  });
});

async function putRaw(store: string, record: unknown): Promise<void> {
  const transaction = (await openVaultDatabase()).transaction(store, 'readwrite');
  transaction.objectStore(store).put(record);
  await new Promise((resolve, reject) => {
    transaction.oncomplete = resolve;
    transaction.onerror = () => reject(transaction.error);
  });
}

describe('reads that fail after the open', () => {
  it.each<[string, () => Promise<unknown>]>([
    ['listVaults', () => listVaults()],
    ['listItems', () => storedItems('V')],
  ])('%s fails with the read error and does not consult the mirror', async (_, read) => {
    localStorage.setItem(VAULTS_INDEX_KEY, JSON.stringify([vault('FromMirror')]));
    localStorage.setItem(itemsKey('V'), JSON.stringify([item('tavrin-m', 'V')]));
    await openVaultDatabase();
    const failure = new DOMException('The read failed.', 'UnknownError');
    vi.spyOn(IDBObjectStore.prototype, 'getAll').mockImplementation(() => {
      throw failure;
    });
    vi.spyOn(IDBIndex.prototype, 'getAll').mockImplementation(() => {
      throw failure;
    });
    vi.spyOn(IDBIndex.prototype, 'openKeyCursor').mockImplementation(() => {
      throw failure;
    });
    await expect(read()).rejects.toBe(failure);
  });
});
