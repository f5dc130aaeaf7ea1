import { describe, expect, it } from 'vitest';
import {
  copyId,
  mergeChanges,
  pendingCopies,
  seenAfter,
  type Change,
  type MergedVault,
} from './changeMerge';
import { HybridClock, stampKey } from './hybridClock';

type Body = string;

/** A machine of one vault: the changes it has read and made, and its own clock. */
class Machine {
  readonly known = new Map<string, Change<Body>>();
  /** The changes this machine's user replaced: each was the item on screen when they edited it. */
  readonly replaced = new Set<string>();
  /** For each losing edit of this machine's that it wrote as a copy, that copy's change. */
  readonly carried = new Map<string, string>();
  readonly clock: HybridClock;

  constructor(
    readonly id: string,
    readonly name: string,
    now: () => number,
  ) {
    this.clock = new HybridClock(id, undefined, now);
  }

  view(): MergedVault<Body> {
    return mergeChanges(this.known.values());
  }

  private write(item: string, body: Body | null): Change<Body> {
    for (const copy of pendingCopies(this.view(), this.id)) {
      const name = `${copy.body} (copy from ${copy.copyOf!.machineName})`;
      const written = this.record(copy.id, copy.change, name);
      this.carried.set(stampKey(copy.change.stamp), stampKey(written.stamp));
    }
    const vault = this.view();
    const current = vault.items.get(item)?.change ?? vault.deleted.get(item);
    if (current) this.replaced.add(stampKey(current.stamp));
    return this.record(item, current, body);
  }

  private record(item: string, current: Change<Body> | undefined, body: Body | null): Change<Body> {
    const stamp = this.clock.next();
    const change: Change<Body> = {
      item,
      stamp,
      seen: seenAfter(current, stamp),
      machineName: this.name,
      body,
      digest: `${stampKey(stamp)}:${body}`,
    };
    this.known.set(stampKey(stamp), change);
    return change;
  }

  edit(item: string, body: Body): Change<Body> {
    return this.write(item, body);
  }

  remove(item: string): Change<Body> {
    return this.write(item, null);
  }

  /** What a sync tool carries: some or all of another machine's changes. */
  takeIn(changes: Iterable<Change<Body>>): void {
    for (const change of changes) {
      this.known.set(stampKey(change.stamp), change);
      this.clock.observe(change.stamp);
    }
  }

  takeAllOf(other: Machine): void {
    this.takeIn(other.known.values());
  }
}

/** The vault as a user sees it: each item's contents, and where each copy came from. */
function shown(vault: MergedVault<Body>): Record<string, string> {
  const result: Record<string, string> = {};
  for (const [id, item] of vault.items) {
    result[id] = item.copyOf ? `${item.body} (copy from ${item.copyOf.machineName})` : item.body;
  }
  return result;
}

/** Two machines whose clocks run `skew` ms apart, each ticking a second per reading. */
function pair(skew = 0): [Machine, Machine] {
  let time = 1_800_000_000_000;
  const tick = () => (time += 1000);
  return [
    new Machine('m-desk', 'desk', tick),
    new Machine('m-laptop', 'laptop', () => tick() + skew),
  ];
}

describe('merging the changes of a sync folder', () => {
  it('shows an item made on one machine on the other, and its later edits', () => {
    const [desk, laptop] = pair();
    desk.edit('mail', 'v1');
    laptop.takeAllOf(desk);
    expect(shown(laptop.view())).toEqual({ mail: 'v1' });
    laptop.edit('mail', 'v2');
    desk.takeAllOf(laptop);
    expect(shown(desk.view())).toEqual({ mail: 'v2' });
  });

  it('lets an edit that had seen another win over it even from a clock an hour behind', () => {
    const [desk, laptop] = pair(-3_600_000);
    desk.edit('mail', 'from desk');
    laptop.takeAllOf(desk);
    laptop.edit('mail', 'from laptop, after seeing the desk');
    desk.takeAllOf(laptop);
    expect(shown(desk.view())).toEqual({ mail: 'from laptop, after seeing the desk' });
  });

  const concurrent: {
    name: string;
    desk: Body | null;
    laptop: Body | null;
    expected: Record<string, string>;
  }[] = [
    {
      name: 'two edits: the later wins, the earlier stays as a copy',
      desk: 'desk edit',
      laptop: 'laptop edit',
      expected: { mail: 'laptop edit', copy: 'desk edit (copy from desk)' },
    },
    {
      name: 'a deletion, then an edit that had not seen it: the edit brings the item back',
      desk: null,
      laptop: 'laptop edit',
      expected: { mail: 'laptop edit' },
    },
    {
      name: 'an edit, then a deletion that had not seen it: the edit stays as a copy',
      desk: 'desk edit',
      laptop: null,
      expected: { copy: 'desk edit (copy from desk)' },
    },
    {
      name: 'two deletions: the item is gone',
      desk: null,
      laptop: null,
      expected: {},
    },
  ];

  it.each(concurrent)(
    'merges concurrent changes: $name',
    ({ desk: onDesk, laptop: onLaptop, expected }) => {
      const [desk, laptop] = pair();
      desk.edit('mail', 'v1');
      laptop.takeAllOf(desk);
      const deskChange = onDesk === null ? desk.remove('mail') : desk.edit('mail', onDesk);
      if (onLaptop === null) laptop.remove('mail');
      else laptop.edit('mail', onLaptop);

      const expectedIds = Object.fromEntries(
        Object.entries(expected).map(([id, body]) => [
          id === 'copy' ? copyId('mail', deskChange) : id,
          body,
        ]),
      );
      // both ways round: each machine takes in the other's file
      const deskFirst = new Machine('m-third', 'third', () => 0);
      deskFirst.takeAllOf(desk);
      deskFirst.takeAllOf(laptop);
      desk.takeAllOf(laptop);
      laptop.takeAllOf(desk);
      for (const machine of [desk, laptop, deskFirst]) {
        expect(shown(machine.view())).toEqual(expectedIds);
      }
    },
  );

  it('never brings a deleted item back from an older file', () => {
    const [desk, laptop] = pair();
    desk.edit('mail', 'v1');
    const olderFile = [...desk.known.values()];
    laptop.takeAllOf(desk);
    laptop.remove('mail');
    desk.takeAllOf(laptop);
    laptop.takeIn(olderFile);
    desk.takeIn(olderFile);
    expect(shown(desk.view())).toEqual({});
    expect(shown(laptop.view())).toEqual({});
    expect(desk.view().deleted.has('mail')).toBe(true);
  });

  it('keeps a copy as an item of its own: edited, it stays; deleted, it goes everywhere', () => {
    const [desk, laptop] = pair();
    desk.edit('mail', 'v1');
    laptop.takeAllOf(desk);
    const lost = desk.edit('mail', 'desk edit');
    laptop.edit('mail', 'laptop edit');
    desk.takeAllOf(laptop);
    const copy = copyId('mail', lost);

    desk.edit(copy, 'desk edit, tidied');
    desk.edit('mail', 'laptop edit, then the desk');
    laptop.takeAllOf(desk);
    expect(shown(laptop.view())).toEqual({
      mail: 'laptop edit, then the desk',
      [copy]: 'desk edit, tidied',
    });

    laptop.remove(copy);
    desk.takeAllOf(laptop);
    expect(shown(desk.view())).toEqual({ mail: 'laptop edit, then the desk' });
  });

  it('keeps every losing edit when three machines edit one item apart', () => {
    let time = 1_800_000_000_000;
    const tick = () => (time += 1000);
    const machines = ['a', 'b', 'c'].map((id) => new Machine(`m-${id}`, id, tick));
    machines[0].edit('note', 'v1');
    for (const machine of machines) machine.takeAllOf(machines[0]);
    const edits = machines.map((machine) => machine.edit('note', `from ${machine.name}`));
    for (const machine of machines) for (const other of machines) machine.takeAllOf(other);

    const expected = {
      note: 'from c',
      [copyId('note', edits[0])]: 'from a (copy from a)',
      [copyId('note', edits[1])]: 'from b (copy from b)',
    };
    for (const machine of machines) expect(shown(machine.view())).toEqual(expected);
  });

  it('gives one answer for two different changes under one stamp, whichever came first', () => {
    const [desk] = pair();
    const change = desk.edit('mail', 'v1');
    const twin: Change<Body> = { ...change, body: 'forged', digest: `${change.digest}-twin` };
    expect(shown(mergeChanges([change, twin]))).toEqual(shown(mergeChanges([twin, change])));
  });
});

/** mulberry32: a small seeded generator, so that a failing history can be run again. */
function seeded(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function shuffled<T>(values: readonly T[], random: () => number): T[] {
  const result = [...values];
  for (let i = result.length - 1; i > 0; i -= 1) {
    const j = Math.floor(random() * (i + 1));
    [result[i], result[j]] = [result[j], result[i]];
  }
  return result;
}

/**
 * Four machines with clocks that disagree by up to a day edit, delete and take in parts of each
 * other's changes at random, as a sync tool that delays, drops and replays files would deliver
 * them.
 */
function randomHistory(seed: number): Machine[] {
  const random = seeded(seed);
  let time = 1_800_000_000_000;
  const machines = [0, 1, 2, 3].map((n) => {
    const skew = Math.floor(random() * 86_400_000) - 43_200_000;
    return new Machine(
      `m-${n}`,
      `machine ${n}`,
      () => (time += Math.floor(random() * 5000)) + skew,
    );
  });
  const items = ['a', 'b', 'c', 'd', 'e'];
  let edits = 0;
  for (let step = 0; step < 160; step += 1) {
    const machine = machines[Math.floor(random() * machines.length)];
    const roll = random();
    if (roll < 0.45) {
      const shownIds = [...machine.view().items.keys()];
      const pool = random() < 0.7 && shownIds.length ? shownIds : items;
      machine.edit(pool[Math.floor(random() * pool.length)], `edit ${(edits += 1)}`);
    } else if (roll < 0.55) {
      const shownIds = [...machine.view().items.keys()];
      if (shownIds.length) machine.remove(shownIds[Math.floor(random() * shownIds.length)]);
    } else {
      const other = machines[Math.floor(random() * machines.length)];
      machine.takeIn([...other.known.values()].filter(() => random() < 0.6));
    }
  }
  return machines;
}

describe('a merge of random histories', () => {
  const seeds = Array.from({ length: 40 }, (_, n) => 1000 + n);

  it.each(seeds)('history %i: the same vault from any order, grouping and repetition', (seed) => {
    const machines = randomHistory(seed);
    const random = seeded(seed * 7);
    const all = machines.flatMap((machine) => [...machine.known.values()]);
    const expected = shown(mergeChanges(all));

    for (let round = 0; round < 5; round += 1) {
      const replayed = shuffled([...all, ...all.filter(() => random() < 0.3)], random);
      expect(shown(mergeChanges(replayed))).toEqual(expected);
    }
    // each machine taking in the others in its own order, some files twice
    for (const machine of machines) {
      for (const other of shuffled(machines, random)) machine.takeAllOf(other);
      machine.takeAllOf(machines[Math.floor(random() * machines.length)]);
      expect(shown(machine.view())).toEqual(expected);
    }
  });

  it.each(seeds)('history %i: every edit stays shown unless its user replaced it', (seed) => {
    const machines = randomHistory(seed);
    const all = new Map(
      machines.flatMap((machine) => [...machine.known.values()]).map((c) => [stampKey(c.stamp), c]),
    );
    const replaced = new Set(machines.flatMap((machine) => [...machine.replaced]));
    const carried = new Map(machines.flatMap((machine) => [...machine.carried]));
    const shownBodies = Object.values(shown(mergeChanges(all.values())));
    // an edit is kept when it is shown (as the item or as a copy), when its user replaced it, or
    // when the copy its machine wrote of it is kept
    const kept = (key: string): boolean => {
      const body = all.get(key)!.body!;
      if (shownBodies.some((text) => text === body || text.startsWith(`${body} (copy`)))
        return true;
      if (replaced.has(key)) return true;
      const copy = carried.get(key);
      return copy !== undefined && kept(copy);
    };
    for (const [key, change] of all) {
      if (change.body !== null) expect(kept(key), `"${change.body}" is kept`).toBe(true);
    }
  });
});
