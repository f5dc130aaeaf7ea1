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

/**
 * The whole record from its listed record and its contents (undefined: none stored). A record
 * that still carries its contents (written whole before version 3, not moved yet) is whole as it is.
 */
export function joinItem(listed: unknown, contents: unknown): unknown {
  if (!isObject(listed) || carriesContents(listed)) return listed;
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

// ---- moving the contents of records written whole, by version 2 and before ------------------

/** Stands in the contents store while records carrying their contents are left; ids are never arrays. */
export const MOVE_UNFINISHED: IDBValidKey = ['contents left to move'];

// What one transaction of the move after an open moves at most (in characters of sealed text)
const MOVE_CHARS_PER_TRANSACTION = 16 * 1024 * 1024;

/** Whether a stored record still carries its contents (the upgrade or the move has not reached it). */
function carriesContents(record: unknown): boolean {
  return (
    isObject(record) && record[CONTENTS_MEMBER] !== undefined && record[CONTENTS_MEMBER] !== null
  );
}

function charsOf(contents: unknown): number {
  const ciphertext = isObject(contents) ? contents.ciphertext : undefined;
  return typeof ciphertext === 'string' ? ciphertext.length : 0;
}

type MoveOutcome =
  { state: 'done' } | { state: 'paused'; from: IDBValidKey } | { state: 'refused' };

/**
 * Moves the contents of the records from the key `from` on (all of them when undefined) into the contents
 * store, a record at a time (the engine never holds two at once), each record's contents put
 * first and its listed record written only once they are stored: a record is moved whole or not
 * at all. It pauses once `most` characters are moved. A refused request (the origin's quota) stops
 * the move and is kept from aborting the transaction, so what was moved before it lands.
 */
function moveFrom(
  transaction: IDBTransaction,
  from: IDBValidKey | undefined,
  most: number,
  then: (outcome: MoveOutcome) => void,
): void {
  const contents = transaction.objectStore(CONTENTS_STORE);
  const range = from === undefined ? undefined : IDBKeyRange.lowerBound(from);
  const cursor = transaction.objectStore(ITEMS_STORE).openCursor(range);
  let moved = 0;
  const refused = (event: Event) => {
    event.preventDefault();
    then({ state: 'refused' });
  };
  cursor.onsuccess = () => {
    const at = cursor.result;
    if (!at) return then({ state: 'done' });
    if (moved >= most) return then({ state: 'paused', from: at.primaryKey });
    const record: unknown = at.value;
    if (!carriesContents(record)) return at.continue();
    const split = splitItem(record as StoredRecord);
    const put = contents.put(split.contents, at.primaryKey);
    put.onerror = refused;
    put.onsuccess = () => {
      const update = at.update(split.listed);
      update.onerror = refused;
      update.onsuccess = () => {
        moved += charsOf(split.contents);
        at.continue();
      };
    };
  };
  cursor.onerror = refused;
}

/**
 * Moves the contents of every item whose record still carries them into the contents store,
 * inside the upgrade's transaction. The engine counts every byte a transaction writes against the
 * origin's quota (1 GiB by default) and gives nothing back before the commit, so a vault of
 * several hundred MiB may not fit in one transaction: then the upgrade lands with the records
 * moved so far, the others still whole (every read takes both shapes), and a mark that
 * moveRemainingContents finds after the open.
 */
export function moveContentsApart(transaction: IDBTransaction): void {
  const contents = transaction.objectStore(CONTENTS_STORE);
  const mark = contents.put(true, MOVE_UNFINISHED);
  // with no room even for the mark, every record stays whole, as every read takes it
  mark.onerror = (event) => event.preventDefault();
  mark.onsuccess = () =>
    moveFrom(transaction, undefined, Infinity, (outcome) => {
      if (outcome.state === 'done') contents.delete(MOVE_UNFINISHED);
    });
}

/** One transaction of the move after an open; it moves nothing when no mark is left. */
function moveRound(
  db: IDBDatabase,
  from: IDBValidKey | undefined,
  most: number,
): Promise<MoveOutcome> {
  return new Promise((resolve) => {
    let outcome: MoveOutcome = { state: 'done' };
    const transaction = db.transaction([ITEMS_STORE, CONTENTS_STORE], 'readwrite');
    transaction.oncomplete = () => resolve(outcome);
    transaction.onabort = () => resolve({ state: 'refused' });
    const contents = transaction.objectStore(CONTENTS_STORE);
    const mark = contents.count(MOVE_UNFINISHED);
    mark.onsuccess = () => {
      if (mark.result === 0) return;
      moveFrom(transaction, from, most, (reached) => {
        outcome = reached;
        if (reached.state === 'done') contents.delete(MOVE_UNFINISHED);
      });
    };
  });
}

/**
 * Moves what the upgrade left in records carrying their contents, in transactions of a few MiB
 * each (the quota is counted per transaction), until none is left or one is refused (the next
 * open tries again). A page write between two of them waits for one transaction at most.
 */
export async function moveRemainingContents(
  db: IDBDatabase,
  most = MOVE_CHARS_PER_TRANSACTION,
): Promise<void> {
  // a look that writes nothing first: a database with nothing left to move is left alone
  const marked = await new Promise<boolean>((resolve, reject) => {
    const request = db
      .transaction(CONTENTS_STORE, 'readonly')
      .objectStore(CONTENTS_STORE)
      .count(MOVE_UNFINISHED);
    request.onsuccess = () => resolve(request.result > 0);
    request.onerror = () => reject(request.error);
  });
  if (!marked) return;
  let from: IDBValidKey | undefined = undefined;
  for (;;) {
    const outcome = await moveRound(db, from, most);
    if (outcome.state !== 'paused') return;
    from = outcome.from;
  }
}
