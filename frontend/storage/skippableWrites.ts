// Which writes of the vault database can be skipped: what this page knows is stored there.
//
// Saving a note rewrites the vault's whole item list. Rewriting every unchanged record, or even
// reading the vault's index, would make each save cost more the more the vault holds. So the
// store remembers what it last saw stored, by writing or reading it: which item objects hold
// which version of a record (a later write of the same id makes an older object stale), and
// which ids each vault holds, for vaults whose whole set of ids it knows. All writes of the
// profile go through the vault database module, so that knowledge stays exact; anything
// uncertain (a failed write, the migration) is forgotten and read again from the database.

import type { VaultItem } from './records';

interface StoredCopy {
  version: number;
  record: unknown;
}

const storedCopies = new WeakMap<object, StoredCopy>();
let storedVersions = new Map<string, number>();
let nextVersion = 1;
let knownMembers = new Map<string, Set<string>>();

/** Forgets every stored version and every vault's ids, as at a new page load. */
export function forgetWhatIsStored(): void {
  storedVersions = new Map();
  knownMembers = new Map();
}

/** A copy that shares the (immutable) strings but not the objects, so later mutation shows. */
function copyOf(value: unknown): unknown {
  if (value === null || typeof value !== 'object') return value;
  if (Array.isArray(value)) return value.map(copyOf);
  if (Object.getPrototypeOf(value) !== Object.prototype) return undefined;
  const copy: Record<string, unknown> = {};
  for (const [key, field] of Object.entries(value)) copy[key] = copyOf(field);
  return copy;
}

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const aKeys = Object.keys(a);
  const bKeys = Object.keys(b);
  if (aKeys.length !== bKeys.length) return false;
  return aKeys.every(
    (key, i) =>
      key === bKeys[i] &&
      sameValue((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]),
  );
}

/** `record`, written from (or read as) `item`, is now what the database holds under its id. */
export function rememberStored(item: VaultItem, record: VaultItem): void {
  const version = nextVersion++;
  storedVersions.set(record.id, version);
  const copy = copyOf(record);
  if (copy !== undefined) storedCopies.set(item, { version, record: copy });
}

/** Whether `item` is known to be stored, unchanged since, as `record`. */
export function isStoredUnchanged(item: VaultItem, record: VaultItem): boolean {
  const copy = storedCopies.get(item);
  return (
    copy !== undefined &&
    storedVersions.get(record.id) === copy.version &&
    sameValue(copy.record, record)
  );
}

export function forgetStored(ids: Iterable<string>): void {
  for (const id of ids) storedVersions.delete(id);
}

/** The vault now holds these ids (all of them, or these as well); an id lives in one vault only. */
export function noteMembers(
  vaultName: string,
  ids: Iterable<string>,
  extent: 'exactly' | 'as well',
): void {
  const moved = new Set(ids);
  for (const [name, members] of knownMembers) {
    if (name !== vaultName) for (const id of moved) members.delete(id);
  }
  if (extent === 'exactly') knownMembers.set(vaultName, moved);
  else for (const id of moved) knownMembers.get(vaultName)?.add(id);
}

export function noteRemoved(ids: Iterable<string>): void {
  for (const members of knownMembers.values()) for (const id of ids) members.delete(id);
}

/** The ids the vault holds, when this page knows all of them; a copy the caller may keep. */
export function knownMembersOf(vaultName: string): Set<string> | undefined {
  const known = knownMembers.get(vaultName);
  return known && new Set(known);
}

/** The vault's ids are no longer known, after a write whose outcome is uncertain. */
export function forgetMembers(vaultName: string): void {
  knownMembers.delete(vaultName);
}

// ---- item writes that overtake a whole-list write ------------------------------------------
//
// A whole-list write (replaceItems) states the list as its caller saw it when it began. An import
// or a deletion whose own write was ordered before it, but whose result had not reached the
// caller's list yet, must not be undone by it: the import's item is not removed, the deleted item
// is not written back. So the item writes that land while whole-list writes are under way are
// kept here, each with its place in the order of writes, until no whole-list write begun before
// it is left.

interface LandedWrite {
  position: number;
  vaultName: string;
  id: string;
  /** the stored record, or null for a deletion */
  record: VaultItem | null;
}

let writesLanded = 0;
let landedWrites: LandedWrite[] = [];
const listWritesBegunAt: number[] = [];

/** An addItem or deleteItem of the vault is done (stored, or held by the mirror alone). */
export function noteItemWrite(vaultName: string, id: string, record: VaultItem | null): void {
  writesLanded++;
  if (listWritesBegunAt.length > 0) {
    landedWrites.push({ position: writesLanded, vaultName, id, record });
  }
}

/** A whole-list write begins; the answer is its place, for writesLandedSince and endListWrite. */
export function beginListWrite(): number {
  listWritesBegunAt.push(writesLanded);
  return writesLanded;
}

export function endListWrite(begunAt: number): void {
  listWritesBegunAt.splice(listWritesBegunAt.indexOf(begunAt), 1);
  const oldest = Math.min(...listWritesBegunAt);
  landedWrites = landedWrites.filter((write) => write.position > oldest);
}

/** The last record (or null: deleted) of each id of the vault written since the given place. */
export function writesLandedSince(
  begunAt: number,
  vaultName: string,
): Map<string, VaultItem | null> {
  const since = new Map<string, VaultItem | null>();
  for (const write of landedWrites) {
    if (write.position > begunAt && write.vaultName === vaultName)
      since.set(write.id, write.record);
  }
  return since;
}
