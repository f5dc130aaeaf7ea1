import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ShellStore } from '../shell/shellStore';
import { logged } from '../testing/activityLog';
import { item } from '../testing/fixtures';
import { openShell } from '../testing/shellKit';
import {
  fillKeyValueStore,
  freshProfile,
  refuseDatabaseWrites,
  reloadPage,
} from '../testing/storeKit';
import { addItem, listItems } from '../storage/vaultDatabase';
import { requestDeleteItem } from './itemDeletion';

const VAULT = 'Deletions';

beforeEach(async () => {
  freshProfile();
  await reloadPage();
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

async function storeWith(...names: string[]): Promise<ShellStore> {
  const items = names.map((name, i) => item(`tavrin-${i}`, VAULT, { name }));
  for (const stored of items) await addItem(VAULT, stored);
  return openShell(VAULT, 'k', items);
}

/** Waits (bounded) until the deletion the confirmation started shows the expected outcome. */
const eventually = (check: () => unknown) => vi.waitFor(check, { timeout: 5_000, interval: 10 });

describe('requestDeleteItem', () => {
  it.each([
    { what: 'a listed item', names: ['secret.pdf'], id: 'tavrin-0', shown: '"secret.pdf"' },
    {
      what: 'an id not in the list',
      names: ['secret.pdf'],
      id: 'tavrin-nope',
      shown: '"this item"',
    },
    { what: 'an item without a name', names: [''], id: 'tavrin-0', shown: '"this item"' },
  ])('asks about $what by name', async ({ names, id, shown }) => {
    const store = await storeWith(...names);
    requestDeleteItem(store, id);
    expect(store.get().dialogRequest).toMatchObject({
      isOpen: true,
      type: 'confirm',
      title: 'Delete Encrypted Item',
      message: `Are you sure you want to delete ${shown} permanently?`,
    });
  });

  it('changes nothing when the user cancels', async () => {
    const store = await storeWith('keep.txt');
    requestDeleteItem(store, 'tavrin-0');
    store.get().dialogRequest.onCancel();
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(store.get().itemList).toHaveLength(1);
    expect(await listItems(VAULT)).toHaveLength(1);
  });

  it('removes a confirmed item from the store and the list, and logs it', async () => {
    const store = await storeWith('keep.txt', 'gone.txt');
    requestDeleteItem(store, 'tavrin-1');
    store.get().dialogRequest.onConfirm();
    await eventually(() => expect(store.get().itemList.map((i) => i.name)).toEqual(['keep.txt']));
    expect((await listItems(VAULT)).map((i) => i.name)).toEqual(['keep.txt']);
    expect(logged(store)[0]).toBe('Shredded item block: [gone.txt] permanently from disk sector.');
  });

  it('runs the store deletion but logs nothing for an id that was not listed', async () => {
    const store = await storeWith('listed.txt');
    await addItem(VAULT, item('tavrin-hidden', VAULT));
    const before = store.get().activityStream;
    requestDeleteItem(store, 'tavrin-hidden');
    store.get().dialogRequest.onConfirm();
    await eventually(async () =>
      expect((await listItems(VAULT)).map((i) => i.id)).toEqual(['tavrin-0']),
    );
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(store.get().activityStream).toEqual(before);
  });

  it('keeps an item that was added while the user was asked', async () => {
    const store = await storeWith('old.txt');
    requestDeleteItem(store, 'tavrin-0');
    store.get().dialogRequest.onConfirm();
    store.update((state) => ({ itemList: [...state.itemList, item('tavrin-new', VAULT)] }));
    await eventually(() => expect(store.get().itemList.map((i) => i.id)).toEqual(['tavrin-new']));
  });

  it('keeps the item, alerts and logs nothing when the deletion landed nowhere', async () => {
    const store = await storeWith('stuck.txt');
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    refuseDatabaseWrites();
    fillKeyValueStore();
    const before = store.get().activityStream;
    requestDeleteItem(store, 'tavrin-0');
    store.get().dialogRequest.onConfirm();
    await eventually(() =>
      expect(store.get().dialogRequest).toMatchObject({
        isOpen: true,
        type: 'alert',
        title: 'Deletion Error',
      }),
    );
    expect(store.get().itemList.map((i) => i.name)).toEqual(['stuck.txt']);
    expect(store.get().activityStream).toEqual(before);
    expect(store.get().dialogRequest.message).toMatch(
      /^"stuck\.txt" was not deleted and is still in the vault\. /,
    );
  });
});
