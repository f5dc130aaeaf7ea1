// One round of a vault's sync with its folder: take in the logs other machines wrote, write what
// this machine changed, and bring the vault to the merge of everything known. It runs at unlock,
// after each save and when the folder changes; a round cut short by a kill is made good by the
// next, because nothing counts as written to the folder before its file is, and nothing counts as
// taken in before the vault holds it.

import {
  mergeChanges,
  pendingCopies,
  seenAfter,
  type Change,
  type MergedVault,
} from './changeMerge';
import {
  LOG_EXTENSION,
  logFileName,
  objectFileName,
  openLog,
  openObject,
  sealLog,
  sealObject,
  SkippedFile,
  type LoggedChange,
  type SyncSealer,
} from './folderFiles';
import { HybridClock, stampKey, type Stamp } from './hybridClock';

/** A file of the folder, named by its path inside it (`<machine>/<file>`). */
export interface FolderEntry {
  readonly name: string;
  readonly size: number;
}

/** The folder as the host lets the page reach it. */
export interface SyncFolderAccess {
  list(): Promise<FolderEntry[]>;
  read(name: string): Promise<Uint8Array<ArrayBuffer>>;
  /** Writes a new file whole under its final name, or fails; never replaces a file. */
  write(name: string, bytes: Uint8Array<ArrayBuffer>): Promise<void>;
}

/** An item's record as the vault stores it, less the vault's name. */
export interface SyncedRecord {
  readonly id: string;
  readonly name: string;
  readonly [field: string]: unknown;
}

/**
 * The open vault, as the sync reads and writes it. The vault's own saves and the rounds of its
 * sync run one at a time: a round's writes would otherwise land over a save made meanwhile.
 */
export interface LocalVault {
  read(id: string): Promise<SyncedRecord | undefined>;
  /**
   * Stores the records and removes the ids, or none of them; resolves to the ids it left as they
   * are (saved here while the round ran, or open in an editor): a later round takes them in.
   */
  apply(puts: readonly SyncedRecord[], removals: readonly string[]): Promise<ReadonlySet<string>>;
}

/** A change as this machine knows it: what its log said, and which machine's folder holds it. */
export interface KnownChange extends LoggedChange {
  readonly machineName: string;
}

/** What a machine keeps of its sync with one vault's folder, beside the vault. */
export interface SyncState {
  readonly machine: string;
  readonly machineName: string;
  readonly clock: Pick<Stamp, 'wall' | 'count'>;
  readonly nextSequence: number;
  readonly known: readonly KnownChange[];
  /** The log files taken in, with their sizes: a file that grew is read again. */
  readonly readLogs: Readonly<Record<string, number>>;
  /** Per item, the stamp of the change whose contents the vault holds. */
  readonly applied: Readonly<Record<string, string>>;
  /** Items changed here (saved or deleted) that no log of this machine holds yet. */
  readonly pending: readonly string[];
}

export function newSyncState(
  machine: string,
  machineName: string,
  pending: readonly string[],
): SyncState {
  return {
    machine,
    machineName,
    clock: { wall: 0, count: 0 },
    nextSequence: 1,
    known: [],
    readLogs: {},
    applied: {},
    pending,
  };
}

export interface SkippedLog {
  readonly name: string;
  readonly message: string;
}

export interface SyncRound {
  readonly state: SyncState;
  /** Per machine name, how many changes of that machine's the vault took in. */
  readonly tookIn: ReadonlyMap<string, number>;
  readonly wrote: number;
  readonly skipped: readonly SkippedLog[];
}

export interface SyncContext {
  readonly vault: string;
  readonly passcode: string;
  readonly folder: SyncFolderAccess;
  readonly local: LocalVault;
  readonly sealer: SyncSealer;
  readonly now?: () => number;
  /**
   * Items the vault must not change this round (open in an editor): what arrived for them is
   * taken in by a later round, so a save from the editor extends what the user saw, and an edit
   * from elsewhere made meanwhile is kept beside it rather than silently overwritten.
   */
  readonly held?: ReadonlySet<string>;
}

/** Where an object lives: in the folder of the machine whose log named it. */
interface ObjectRef {
  readonly machine: string;
  readonly object: string;
}

function asChange(known: KnownChange): Change<ObjectRef> {
  return {
    item: known.item,
    stamp: known.stamp,
    seen: known.seen,
    machineName: known.machineName,
    body: known.object === null ? null : { machine: known.stamp.machine, object: known.object },
    digest: known.object ?? 'deleted',
  };
}

/** The name a copy of a concurrent edit is shown under: whose edit it was, and on which day. */
export function copyName(name: string, machineName: string, stamp: Stamp): string {
  const day = new Date(stamp.wall).toISOString().slice(0, 10);
  return `${name} (edited on ${machineName}, ${day})`;
}

function isLogName(name: string): boolean {
  const [machine, file, ...rest] = name.split('/');
  return (
    rest.length === 0 &&
    /^[0-9a-f]{32}$/.test(machine) &&
    !file.startsWith('.') &&
    file.endsWith(LOG_EXTENSION)
  );
}

/** The number of a machine's own log named `name`, if it is one under its own name. */
function ownLogNumber(name: string, machine: string): number | undefined {
  const match = /^([0-9a-f]{32})\/(\d{10})\.tklog$/.exec(name);
  return match && match[1] === machine ? Number(match[2]) : undefined;
}

async function takeInLogs(context: SyncContext, state: SyncState) {
  const known = new Map(state.known.map((change) => [stampKey(change.stamp), change]));
  const readLogs = { ...state.readLogs };
  const skipped: SkippedLog[] = [];
  const listed = new Set<string>();
  // A kill after a log was written but before the round's state was kept leaves a log of ours
  // that the state does not count: the next log takes the number after it, never its name.
  let nextSequence = state.nextSequence;
  for (const entry of await context.folder.list()) {
    listed.add(entry.name);
    const own = ownLogNumber(entry.name, state.machine);
    if (own !== undefined) nextSequence = Math.max(nextSequence, own + 1);
    if (!isLogName(entry.name) || readLogs[entry.name] === entry.size) continue;
    try {
      const text = new TextDecoder().decode(await context.folder.read(entry.name));
      const log = await openLog(text, context.passcode, context.sealer);
      if (log.vault !== context.vault)
        throw new SkippedFile('foreign', 'it belongs to another vault');
      for (const change of log.changes) {
        const key = stampKey(change.stamp);
        if (!known.has(key)) known.set(key, { ...change, machineName: log.machineName });
      }
      readLogs[entry.name] = entry.size;
    } catch (error) {
      if (!(error instanceof SkippedFile)) throw error;
      skipped.push({ name: entry.name, message: error.message });
    }
  }
  return { known, readLogs, skipped, nextSequence, listed };
}

async function readRecord(context: SyncContext, ref: ObjectRef): Promise<Record<string, unknown>> {
  const bytes = await context.folder.read(objectFileName(ref.machine, ref.object));
  const record = await openObject(bytes, ref.object, context.passcode, context.sealer);
  if (record === null || typeof record !== 'object' || Array.isArray(record)) {
    throw new SkippedFile('forged', "it was changed, or written without this vault's passcode");
  }
  return record as Record<string, unknown>;
}

/** How many objects a round seals or opens at once: enough to keep a pool of sealers busy. */
const SIDE_BY_SIDE = 8;

/** `work` over every entry, at most `limit` at once; the results in the entries' order. */
async function mapSideBySide<T, R>(
  entries: readonly T[],
  limit: number,
  work: (entry: T) => Promise<R>,
): Promise<R[]> {
  const results = new Array<R>(entries.length);
  let next = 0;
  const lane = async () => {
    while (next < entries.length) {
      const index = next++;
      results[index] = await work(entries[index]);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, entries.length) }, lane));
  return results;
}

/** One round of sync; the caller keeps the returned state once the round has ended. */
export async function syncRound(context: SyncContext, start: SyncState): Promise<SyncRound> {
  const { known, readLogs, skipped, nextSequence, listed } = await takeInLogs(context, start);
  const clock = new HybridClock(start.machine, start.clock, context.now);
  for (const change of known.values()) clock.observe(change.stamp);
  const applied: Record<string, string> = { ...start.applied };
  const merged = () => mergeChanges([...known.values()].map(asChange));

  // What this machine changed goes to the folder first: copies of its own losing edits, then
  // every item saved or deleted here since its last log, each extending the change it showed.
  const written: KnownChange[] = [];
  const write = (item: string, basis: string | undefined, object: string | null) => {
    const stamp = clock.next();
    const shown = basis === undefined ? undefined : known.get(basis);
    const change: KnownChange = {
      item,
      stamp,
      seen: seenAfter(shown && asChange(shown), stamp),
      object,
      machineName: start.machineName,
    };
    written.push(change);
    return change;
  };
  // an object goes to the folder as soon as it is sealed, so a round holds few of them at once;
  // one a failed round left unnamed by any log is never read
  const writeObject = async (record: unknown) => {
    const sealed = await sealObject(record, context.passcode, context.sealer);
    const name = objectFileName(start.machine, sealed.digest);
    await context.folder.write(name, sealed.bytes);
    listed.add(name);
    return sealed.digest;
  };
  const pending = new Set(start.pending);
  for (const copy of pendingCopies(merged(), start.machine)) {
    if (pending.has(copy.id)) continue;
    const record = await readRecord(context, copy.body);
    const name = copyName(String(record.name), copy.copyOf!.machineName, copy.copyOf!.stamp);
    write(
      copy.id,
      stampKey(copy.change.stamp),
      await writeObject({ ...record, id: copy.id, name }),
    );
  }
  // each object costs a key derivation of its own: they are sealed side by side, then stamped in
  // the order of the marks
  const sealedPending = await mapSideBySide([...pending], SIDE_BY_SIDE, async (id) => {
    const record = await context.local.read(id);
    if (!record && applied[id] === undefined) return undefined;
    return { id, object: record ? await writeObject(record) : null };
  });
  for (const sealed of sealedPending) {
    if (sealed) write(sealed.id, applied[sealed.id], sealed.object);
  }
  if (written.length > 0) {
    const sequence = nextSequence;
    const text = await sealLog(
      {
        vault: context.vault,
        machine: start.machine,
        sequence,
        machineName: start.machineName,
        changes: written,
      },
      context.passcode,
      context.sealer,
    );
    await context.folder.write(
      logFileName(start.machine, sequence),
      new TextEncoder().encode(text) as Uint8Array<ArrayBuffer>,
    );
    for (const change of written) {
      known.set(stampKey(change.stamp), change);
      // the vault holds what it saved itself; a copy written here it takes in below
      if (pending.has(change.item)) applied[change.item] = stampKey(change.stamp);
    }
  }

  // Then the vault takes in whatever of the merge it does not hold yet.
  const vault: MergedVault<ObjectRef> = merged();
  const puts: SyncedRecord[] = [];
  const tookIn = new Map<string, number>();
  // what this machine wrote itself (the copy of a losing edit of its own) came from no other
  const count = (change: Change<ObjectRef>) => {
    if (change.stamp.machine === start.machine) return;
    tookIn.set(change.machineName, (tookIn.get(change.machineName) ?? 0) + 1);
  };
  // what the vault is to take in: the change each item or deletion comes from
  const taking: { id: string; change: Change<ObjectRef> }[] = [];
  const held = context.held ?? new Set<string>();
  // a sync tool carries files in an order of its own: an object not in the folder yet is taken
  // in by the round its arrival starts
  const wanted = [...vault.items.values()].filter(
    (item) =>
      applied[item.id] !== stampKey(item.change.stamp) &&
      !held.has(item.id) &&
      listed.has(objectFileName(item.body.machine, item.body.object)),
  );
  // each object opens with a key derivation of its own: they are opened side by side
  const records = await mapSideBySide(wanted, SIDE_BY_SIDE, async (item) => {
    try {
      return await readRecord(context, item.body);
    } catch (error) {
      if (!(error instanceof SkippedFile)) throw error;
      return error;
    }
  });
  for (const [index, item] of wanted.entries()) {
    const record = records[index];
    if (record instanceof SkippedFile) {
      skipped.push({
        name: objectFileName(item.body.machine, item.body.object),
        message: record.message,
      });
      continue;
    }
    const name = item.copyOf
      ? copyName(String(record.name), item.copyOf.machineName, item.copyOf.stamp)
      : String(record.name);
    puts.push({ ...record, id: item.id, name });
    taking.push({ id: item.id, change: item.change });
  }
  const removals: string[] = [];
  for (const [id, change] of vault.deleted) {
    const key = stampKey(change.stamp);
    if (applied[id] === undefined || applied[id] === key || held.has(id)) continue;
    removals.push(id);
    taking.push({ id, change });
  }
  // A copy of an edit that a later change covers leaves the merge: it leaves the vault too, as it
  // has on every machine that read the same changes.
  const gone = Object.keys(applied).filter(
    (id) => !vault.items.has(id) && !vault.deleted.has(id) && !held.has(id),
  );
  removals.push(...gone);
  const left =
    puts.length > 0 || removals.length > 0
      ? await context.local.apply(puts, removals)
      : new Set<string>();
  for (const id of gone) if (!left.has(id)) delete applied[id];
  for (const { id, change } of taking) {
    if (left.has(id)) continue;
    applied[id] = stampKey(change.stamp);
    count(change);
  }

  return {
    state: {
      ...start,
      clock: clock.latest,
      nextSequence: nextSequence + (written.length > 0 ? 1 : 0),
      known: [...known.values()],
      readLogs,
      applied,
      pending: [],
    },
    tookIn,
    wrote: written.length,
    skipped,
  };
}
