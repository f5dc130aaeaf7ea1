// An item's record as two stored values: its listed record in the items store and its sealed
// contents in the contents store, under its id (records.ts says why). Every read and write of a
// whole item goes through here, so the two never part.

import { guarded } from './guarded';
import { CONTENTS_MEMBER, CONTENTS_STORE, ITEMS_STORE } from './records';

type StoredRecord = Record<string, unknown>;

function isObject(value: unknown): value is StoredRecord {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/**
 * The record without its contents, and the contents (undefined when it has none). The listed
 * record keeps the member, as null, in its place: joining them again gives back the members in
 * the order they were written.
 */
export function splitItem(record: object): { listed: StoredRecord; contents: unknown } {
  const listed: StoredRecord = { ...record };
  const contents = listed[CONTENTS_MEMBER];
  if (contents !== undefined) listed[CONTENTS_MEMBER] = null;
  return { listed, contents };
}

/** The whole record from its listed record and its contents (undefined: none stored). */
export function joinItem(listed: unknown, contents: unknown): unknown {
  if (!isObject(listed)) return listed;
  const whole: StoredRecord = { ...listed };
  if (contents === undefined) delete whole[CONTENTS_MEMBER];
  else whole[CONTENTS_MEMBER] = contents;
  return whole;
}

/**
 * Puts a whole item into both stores inside the transaction (which must hold both). The answer is
 * its last request: once that one succeeds, both are done.
 */
export function putItemRecord(transaction: IDBTransaction, record: { id: string }): IDBRequest {
  const { listed, contents } = splitItem(record);
  transaction.objectStore(ITEMS_STORE).put(listed);
  const store = transaction.objectStore(CONTENTS_STORE);
  return contents === undefined ? store.delete(record.id) : store.put(contents, record.id);
}

/** Deletes an item from both stores inside the transaction. */
export function deleteItemRecord(transaction: IDBTransaction, id: IDBValidKey): void {
  transaction.objectStore(ITEMS_STORE).delete(id);
  transaction.objectStore(CONTENTS_STORE).delete(id);
}

/** Hands `then` the whole item of that id (undefined when there is none), inside the transaction. */
export function readWholeItem(
  transaction: IDBTransaction,
  id: IDBValidKey,
  then: (record: unknown) => void,
): void {
  const listed = transaction.objectStore(ITEMS_STORE).get(id);
  const contents = transaction.objectStore(CONTENTS_STORE).get(id);
  // requests of one transaction succeed in the order they were made
  contents.onsuccess = guarded(transaction, () =>
    then(listed.result === undefined ? undefined : joinItem(listed.result, contents.result)),
  );
}

/**
 * Moves the contents of every item whose record still carries them into the contents store,
 * inside the upgrade's transaction, a record at a time (the engine never holds two at once).
 */
export function moveContentsApart(transaction: IDBTransaction): void {
  const items = transaction.objectStore(ITEMS_STORE);
  const contents = transaction.objectStore(CONTENTS_STORE);
  const cursor = items.openCursor();
  cursor.onsuccess = () => {
    const at = cursor.result;
    if (!at) return;
    const record: unknown = at.value;
    if (isObject(record) && record[CONTENTS_MEMBER] !== undefined) {
      const split = splitItem(record);
      contents.put(split.contents, at.primaryKey);
      at.update(split.listed);
    }
    at.continue();
  };
}
