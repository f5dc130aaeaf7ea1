// The order of the changes that machines sharing a sync folder make. A machine's wall clock may
// be wrong, or go back when it is set; a hybrid logical clock keeps each machine's stamps strictly
// increasing whatever its clock does, stays close to the wall time when the clocks are right,
// and, by taking in the stamps it reads from other machines, orders a change after every change
// its machine had seen when it was made.

/** When a change was made and by which machine: ordered by wall time, then counter, then machine. */
export interface Stamp {
  /** Milliseconds since 1970, as the machine's clock or a stamp it had seen gave them. */
  readonly wall: number;
  /** Orders the stamps of one wall time. */
  readonly count: number;
  readonly machine: string;
}

/**
 * How far ahead of this machine's clock a stamp read from the folder may pull it. A machine whose
 * clock is set to a year ahead would otherwise drag every machine's stamps there for good, and
 * changes made after the clock was mended would then lose to older ones everywhere.
 */
export const MAX_CLOCK_LEAD_MS = 24 * 60 * 60 * 1000;

export function compareStamps(a: Stamp, b: Stamp): number {
  if (a.wall !== b.wall) return a.wall < b.wall ? -1 : 1;
  if (a.count !== b.count) return a.count < b.count ? -1 : 1;
  if (a.machine === b.machine) return 0;
  return a.machine < b.machine ? -1 : 1;
}

/** One text per stamp, as a key of maps and of the copies a merge makes. */
export function stampKey(stamp: Stamp): string {
  return `${stamp.wall.toString(36)}.${stamp.count.toString(36)}.${stamp.machine}`;
}

/** A machine's clock: every stamp it gives is later than each it gave or took in before. */
export class HybridClock {
  private last: Stamp;

  constructor(
    readonly machine: string,
    last?: Pick<Stamp, 'wall' | 'count'>,
    private readonly now: () => number = Date.now,
  ) {
    this.last = { wall: last?.wall ?? 0, count: last?.count ?? 0, machine };
  }

  /** The stamp of a change made now. */
  next(): Stamp {
    const wall = Math.max(this.now(), this.last.wall);
    const count = wall === this.last.wall ? this.last.count + 1 : 0;
    this.last = { wall, count, machine: this.machine };
    return this.last;
  }

  /** Takes in a stamp read from another machine, so that the next stamp comes after it. */
  observe(stamp: Stamp): void {
    if (stamp.wall > this.now() + MAX_CLOCK_LEAD_MS) return;
    if (compareStamps(stamp, this.last) <= 0) return;
    this.last = { wall: stamp.wall, count: stamp.count, machine: this.machine };
  }

  /** The latest stamp given or taken in, to keep with the machine's other state. */
  get latest(): Stamp {
    return this.last;
  }
}
