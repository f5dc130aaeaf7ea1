// The merge of the changes that the machines of one vault wrote to its sync folder. The vault a
// machine shows is a function of the set of changes it has read, never of the order they came
// in, how often, or from which file: so any two machines that have read the same changes show
// the same vault (the merge is commutative, associative and idempotent), whatever the sync tool
// delayed, replayed or copied.
//
// Each change says which changes of its item its machine had seen when it was made (`seen`:
// per machine, the latest stamp of that machine's changes to the item). A change that another
// has seen is superseded by it; the changes of an item that no other has seen are its heads.
// One head: that is the item (or its deletion). Several heads were made without seeing each
// other: the latest by stamp is the item, and every other head that holds contents stays in the
// vault as a copy of its own, so that an edit reported as saved on one machine is never lost to a
// concurrent one on another. A deletion is a change without contents: it supersedes what its
// machine had seen, so an older file never brings the item back, while an edit that had not seen
// it is a head of its own and brings the item back if it is the later one.
//
// `seen` keeps one stamp per machine, which says that the machine's earlier changes to the item
// were seen too. That holds for a machine's changes that follow each other; it would not hold for
// a machine's edit that lost and lives on as a copy, once that machine edits the item again. So a
// machine writes the copies of its own losing edits as changes of their own (`pendingCopies`)
// before it writes anything else: a copy then stands on its own change, whatever later covers the
// edit it came from.

import { compareStamps, stampKey, type Stamp } from './hybridClock';

/** Per machine, the latest stamp of its changes to one item that a change's machine had seen. */
export type SeenStamps = Readonly<Record<string, Pick<Stamp, 'wall' | 'count'>>>;

export interface Change<Body> {
  readonly item: string;
  readonly stamp: Stamp;
  /** Holds the change's own stamp, under its own machine. */
  readonly seen: SeenStamps;
  /** The name the machine went by when it made the change, for the copies a merge names. */
  readonly machineName: string;
  /** The item as the change left it; null for a deletion. */
  readonly body: Body | null;
  /**
   * Tells two different changes under one stamp apart (a digest of the sealed change). A machine
   * never gives one stamp twice, so this only decides, the same way everywhere, between a change
   * and a damaged or forged twin that was authenticated all the same.
   */
  readonly digest: string;
}

/** Where an item that a merge keeps as a copy comes from. */
export interface CopyOrigin {
  /** The item whose concurrent edit this copy keeps. */
  readonly item: string;
  readonly machineName: string;
  readonly stamp: Stamp;
}

export interface MergedItem<Body> {
  readonly id: string;
  readonly body: Body;
  /** The change that gave the item its contents; its `seen` is what the next local edit extends. */
  readonly change: Change<Body>;
  /**
   * Set while the item is a copy of a concurrent edit of another item that no change of the copy's
   * own stands on yet: its contents are still the edit's, to be named as a copy when shown.
   */
  readonly copyOf?: CopyOrigin;
}

export interface MergedVault<Body> {
  readonly items: ReadonlyMap<string, MergedItem<Body>>;
  /** Items whose winning change is a deletion, with that change, for the next edit to extend. */
  readonly deleted: ReadonlyMap<string, Change<Body>>;
}

/** Whether `later`'s machine had seen `earlier` when it made `later`. */
export function hasSeen(later: Change<unknown>, earlier: Change<unknown>): boolean {
  if (later === earlier) return false;
  const seen = later.seen[earlier.stamp.machine];
  return (
    seen !== undefined &&
    compareStamps({ ...seen, machine: '' }, { ...earlier.stamp, machine: '' }) >= 0
  );
}

/** The id of the copy that keeps the concurrent edit `change` of its item. */
export function copyId(item: string, change: Change<unknown>): string {
  return `${item}~${stampKey(change.stamp)}`;
}

/**
 * The seen stamps of a new change to an item whose current change is `current` (none for a new
 * item), made by `stamp`'s machine: what the current change had seen, and the new change itself.
 */
export function seenAfter(current: Change<unknown> | undefined, stamp: Stamp): SeenStamps {
  return { ...(current?.seen ?? {}), [stamp.machine]: { wall: stamp.wall, count: stamp.count } };
}

function latestFirst(a: Change<unknown>, b: Change<unknown>): number {
  return compareStamps(b.stamp, a.stamp);
}

/** One change per stamp, the same one whatever the order the changes came in. */
function distinct<Body>(changes: Iterable<Change<Body>>): Map<string, Change<Body>> {
  const byStamp = new Map<string, Change<Body>>();
  for (const change of changes) {
    const key = stampKey(change.stamp);
    const known = byStamp.get(key);
    if (!known || change.digest < known.digest) byStamp.set(key, change);
  }
  return byStamp;
}

function heads<Body>(changes: readonly Change<Body>[]): Change<Body>[] {
  return changes.filter((change) => !changes.some((other) => hasSeen(other, change)));
}

/** The vault that the set of `changes` describes. */
export function mergeChanges<Body>(changes: Iterable<Change<Body>>): MergedVault<Body> {
  const byItem = new Map<string, Change<Body>[]>();
  const add = (item: string, change: Change<Body>) => {
    const group = byItem.get(item);
    if (group) group.push(change);
    else byItem.set(item, [change]);
  };
  for (const change of distinct(changes).values()) add(change.item, change);

  const items = new Map<string, MergedItem<Body>>();
  const deleted = new Map<string, Change<Body>>();
  const copies = new Map<string, CopyOrigin>();
  // A copy is an item like any other: it starts from the losing edit (under the copy's id) and
  // takes the changes later made to it, so it can be edited, deleted or lose to an edit in turn.
  // A group met before the edit it was copied from joins it is taken again once it has.
  const waiting = [...byItem.keys()];
  while (waiting.length > 0) {
    const item = waiting.pop()!;
    items.delete(item);
    deleted.delete(item);
    const [winner, ...losers] = heads(byItem.get(item)!).sort(latestFirst);
    if (winner.body === null) deleted.set(item, winner);
    else {
      // a copy is named after its origin until its machine has written it as a change of its own
      const origin = copies.get(item);
      const unwritten = origin && compareStamps(origin.stamp, winner.stamp) === 0;
      items.set(item, {
        id: item,
        body: winner.body,
        change: winner,
        copyOf: unwritten ? origin : undefined,
      });
    }
    for (const loser of losers) {
      if (loser.body === null) continue;
      const id = copyId(item, loser);
      if (copies.has(id)) continue;
      copies.set(id, { item, machineName: loser.machineName, stamp: loser.stamp });
      add(id, { ...loser, item: id });
      waiting.push(id);
    }
  }
  return { items, deleted };
}

/**
 * The copies in `vault` that keep losing edits of `machine` and stand on no change of their own
 * yet: that machine writes each (under the copy's id, named as a copy) before any other change.
 */
export function pendingCopies<Body>(vault: MergedVault<Body>, machine: string): MergedItem<Body>[] {
  return [...vault.items.values()].filter((item) => item.copyOf?.stamp.machine === machine);
}
