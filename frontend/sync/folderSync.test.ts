import { describe, expect, it } from 'vitest';
import { openPayload, sealPayload } from '../crypto/sealedPayload';
import type { SyncSealer } from './folderFiles';
import {
  newSyncState,
  syncRound,
  type FolderEntry,
  type SyncFolderAccess,
  type SyncedRecord,
  type SyncRound,
  type SyncState,
} from './folderSync';

const sealer: SyncSealer = {
  sealPayload,
  openPayload: (payload, passcode) => openPayload(payload, passcode),
};
const PASSCODE = 'correct horse battery';
const DAY = Date.UTC(2026, 11, 17, 9, 30);

/** A folder as one machine sees it; `carry` plays the sync tool. */
class MemoryFolder implements SyncFolderAccess {
  readonly files = new Map<string, Uint8Array<ArrayBuffer>>();
  /** Set to make the next write fail, as a full disk would. */
  failWrites = false;

  async list(): Promise<FolderEntry[]> {
    return [...this.files].map(([name, bytes]) => ({ name, size: bytes.length }));
  }
  async read(name: string) {
    const bytes = this.files.get(name);
    if (!bytes) throw new Error(`no file ${name}`);
    return bytes;
  }
  async write(name: string, bytes: Uint8Array<ArrayBuffer>) {
    if (this.failWrites) throw new Error('No space left on device');
    if (this.files.has(name)) throw new Error(`${name} exists`);
    this.files.set(name, bytes);
  }
  /** What a sync tool does: every file of `other` this folder lacks lands here. */
  carryFrom(other: MemoryFolder) {
    for (const [name, bytes] of other.files) if (!this.files.has(name)) this.files.set(name, bytes);
  }
}

/** One machine: its vault, its view of the folder, and what it keeps of its sync. */
class Machine {
  readonly vault = new Map<string, SyncedRecord>();
  readonly folder = new MemoryFolder();
  state: SyncState;
  lastRound?: SyncRound;
  /** Items open in an editor here. */
  held = new Set<string>();

  constructor(
    readonly name: string,
    machine: string,
    private readonly now: () => number,
  ) {
    this.state = newSyncState(machine, name, []);
  }

  save(id: string, fields: Record<string, unknown>) {
    this.vault.set(id, { id, name: String(fields.name ?? this.vault.get(id)?.name), ...fields });
    this.state = { ...this.state, pending: [...this.state.pending, id] };
  }

  remove(id: string) {
    this.vault.delete(id);
    this.state = { ...this.state, pending: [...this.state.pending, id] };
  }

  async sync(): Promise<SyncRound> {
    const round = await syncRound(
      {
        vault: 'Personal',
        passcode: PASSCODE,
        folder: this.folder,
        sealer,
        now: this.now,
        held: this.held,
        local: {
          read: async (id) => this.vault.get(id),
          apply: async (puts, removals) => {
            for (const record of puts) this.vault.set(record.id, record);
            for (const id of removals) this.vault.delete(id);
            return new Set<string>();
          },
        },
      },
      this.state,
    );
    this.state = round.state;
    this.lastRound = round;
    return round;
  }

  /** Each item's name and password, as a user reads the vault. */
  shown(): Record<string, string> {
    return Object.fromEntries(
      [...this.vault.values()].map((record) => [record.name, String(record.password)]),
    );
  }
}

function machines(): [Machine, Machine] {
  let time = DAY;
  const tick = () => (time += 1000);
  return [new Machine('desk', 'd'.repeat(32), tick), new Machine('laptop', 'e'.repeat(32), tick)];
}

/** Both machines' folders brought level, as a sync tool does once they meet. */
function meet(a: Machine, b: Machine) {
  a.folder.carryFrom(b.folder);
  b.folder.carryFrom(a.folder);
}

describe("a vault's sync with its folder", () => {
  it('carries items, edits and deletions between two machines, and no secret in the clear', async () => {
    const [desk, laptop] = machines();
    desk.save('mail', { name: 'Mail of Ada', password: 'Tr0ub4dor&3', note: 'a private note' });
    desk.save('bank', { name: 'Bank', password: 'b1' });
    await desk.sync();
    meet(desk, laptop);
    const round = await laptop.sync();
    expect(laptop.shown()).toEqual({ 'Mail of Ada': 'Tr0ub4dor&3', Bank: 'b1' });
    expect(round.tookIn).toEqual(new Map([['desk', 2]]));

    laptop.save('bank', { name: 'Bank', password: 'b2' });
    laptop.remove('mail');
    await laptop.sync();
    meet(desk, laptop);
    await desk.sync();
    expect(desk.shown()).toEqual({ Bank: 'b2' });
    expect(desk.lastRound!.tookIn).toEqual(new Map([['laptop', 2]]));

    const everything = new TextDecoder('latin1').decode(
      new Uint8Array([...desk.folder.files.values()].flatMap((bytes) => [...bytes])),
    );
    for (const secret of [
      'Mail of Ada',
      'Tr0ub4dor&3',
      'a private note',
      'Bank',
      'desk',
      'laptop',
    ]) {
      expect(everything).not.toContain(secret);
    }
  });

  it('keeps both versions of an item edited on two machines while apart, on both', async () => {
    const [desk, laptop] = machines();
    desk.save('mail', { name: 'Mail', password: 'v1' });
    await desk.sync();
    meet(desk, laptop);
    await laptop.sync();

    desk.save('mail', { name: 'Mail', password: 'from desk' });
    await desk.sync();
    laptop.save('mail', { name: 'Mail', password: 'from laptop' });
    await laptop.sync();
    meet(desk, laptop);
    await desk.sync();
    await laptop.sync();

    const expected = { Mail: 'from laptop', 'Mail (edited on desk, 2026-12-17)': 'from desk' };
    expect(desk.shown()).toEqual(expected);
    expect(laptop.shown()).toEqual(expected);
    // the desk took in the laptop's edit; the copy of its own it wrote came from no other machine
    expect(desk.lastRound!.tookIn).toEqual(new Map([['laptop', 1]]));
    // the copy outlives the desk's next edit of the item, which covers the edit it came from
    desk.save('mail', { name: 'Mail', password: 'desk again' });
    await desk.sync();
    meet(desk, laptop);
    await laptop.sync();
    const after = { ...expected, Mail: 'desk again' };
    expect(laptop.shown()).toEqual(after);
    expect(desk.shown()).toEqual(after);
  });

  it('brings a deleted item back with an edit that had not seen the deletion, never with an older file', async () => {
    const [desk, laptop] = machines();
    desk.save('mail', { name: 'Mail', password: 'v1' });
    await desk.sync();
    meet(desk, laptop);
    await laptop.sync();
    const olderFolder = new Map(laptop.folder.files);

    desk.remove('mail');
    await desk.sync();
    meet(desk, laptop);
    await laptop.sync();
    expect(laptop.shown()).toEqual({});
    // a folder restored from an old copy changes nothing
    for (const [name, bytes] of olderFolder) laptop.folder.files.set(name, bytes);
    await laptop.sync();
    expect(laptop.shown()).toEqual({});

    const third = new Machine('phone', 'f'.repeat(32), () => DAY + 3_600_000);
    third.folder.carryFrom({ files: olderFolder } as MemoryFolder);
    await third.sync();
    third.save('mail', { name: 'Mail', password: 'edited later' });
    await third.sync();
    desk.folder.carryFrom(third.folder);
    await desk.sync();
    expect(desk.shown()).toEqual({ Mail: 'edited later' });
  });

  it("takes in a sync tool's conflict copy, and skips a forged and a cut-short file with their names", async () => {
    const [desk, laptop] = machines();
    desk.save('a', { name: 'A', password: 'a' });
    await desk.sync();
    // the desk lost what it kept of its sync and wrote its log number 1 again, with another item
    const firstLog = `${'d'.repeat(32)}/0000000001.tklog`;
    const first = desk.folder.files.get(firstLog)!;
    desk.folder.files.delete(firstLog);
    desk.state = newSyncState(desk.state.machine, 'desk', []);
    desk.save('b', { name: 'B', password: 'b' });
    await desk.sync();
    desk.folder.files.set(
      `${'d'.repeat(32)}/0000000001.sync-conflict-20261217-093000-ABCDEFG.tklog`,
      first,
    );

    const log = new TextDecoder().decode(first);
    const outer = JSON.parse(log);
    const forged = JSON.stringify({
      ...outer,
      sequence: 9,
      sealed: { ...outer.sealed, ciphertext: `A${outer.sealed.ciphertext.slice(1)}` },
    });
    desk.folder.files.set(
      `${'c'.repeat(32)}/0000000009.tklog`,
      new TextEncoder().encode(forged) as Uint8Array<ArrayBuffer>,
    );
    desk.folder.files.set(`${'c'.repeat(32)}/0000000010.tklog`, first.slice(0, 100));

    meet(desk, laptop);
    const round = await laptop.sync();
    expect(laptop.shown()).toEqual({ A: 'a', B: 'b' });
    expect(round.skipped.map((skip) => skip.name).sort()).toEqual([
      `${'c'.repeat(32)}/0000000009.tklog`,
      `${'c'.repeat(32)}/0000000010.tklog`,
    ]);
    expect(round.skipped.map((skip) => skip.message).join()).toMatch(/changed, or written without/);
  });

  it('takes in the rest when a log comes before an object it names, and that item once the object is there', async () => {
    const [desk, laptop] = machines();
    desk.save('mail', { name: 'Mail', password: 'm' });
    await desk.sync();
    const first = new Set(desk.folder.files.keys());
    desk.save('bank', { name: 'Bank', password: 'b' });
    await desk.sync();
    // a sync tool carries files in an order of its own: every file but the second object so far
    const late = [...desk.folder.files.keys()].find(
      (name) => !first.has(name) && name.endsWith('.tkobj'),
    );
    for (const [name, bytes] of desk.folder.files) {
      if (name !== late) laptop.folder.files.set(name, bytes);
    }
    await laptop.sync();
    expect(laptop.shown()).toEqual({ Mail: 'm' });

    meet(desk, laptop);
    await laptop.sync();
    expect(laptop.shown()).toEqual({ Mail: 'm', Bank: 'b' });
  });

  it('keeps an edit that arrives while the item is open in an editor beside the save made there', async () => {
    const [desk, laptop] = machines();
    desk.save('mail', { name: 'Mail', password: 'v1' });
    await desk.sync();
    meet(desk, laptop);
    await laptop.sync();

    laptop.save('mail', { name: 'Mail', password: 'from laptop' });
    await laptop.sync();
    desk.held.add('mail');
    meet(desk, laptop);
    await desk.sync();
    expect(desk.shown()).toEqual({ Mail: 'v1' }); // the editor's item stays as the user opened it

    desk.save('mail', { name: 'Mail', password: 'typed on desk' });
    desk.held.clear();
    await desk.sync();
    meet(desk, laptop);
    await laptop.sync();
    const expected = {
      Mail: 'typed on desk',
      'Mail (edited on laptop, 2026-12-17)': 'from laptop',
    };
    expect(desk.shown()).toEqual(expected);
    expect(laptop.shown()).toEqual(expected);
  });

  it('writes its next log under a new number when a kill lost the state of the round that wrote the last', async () => {
    const [desk, laptop] = machines();
    desk.save('a', { name: 'A', password: 'a' });
    const before = desk.state;
    await desk.sync();
    // killed after the log was written, before the round's state was kept: the save is still marked
    desk.state = before;
    desk.save('b', { name: 'B', password: 'b' });
    await desk.sync();
    expect([...desk.folder.files.keys()].filter((name) => name.endsWith('.tklog')).sort()).toEqual([
      `${'d'.repeat(32)}/0000000001.tklog`,
      `${'d'.repeat(32)}/0000000002.tklog`,
    ]);
    meet(desk, laptop);
    await laptop.sync();
    expect(laptop.shown()).toEqual({ A: 'a', B: 'b' });
  });

  it('loses nothing to a full disk: the save stays in the vault and reaches the folder next time', async () => {
    const [desk, laptop] = machines();
    desk.save('mail', { name: 'Mail', password: 'v1' });
    desk.folder.failWrites = true;
    await expect(desk.sync()).rejects.toThrow(/No space left/);
    expect(desk.shown()).toEqual({ Mail: 'v1' });
    expect(desk.state.pending).toEqual(['mail']);

    desk.folder.failWrites = false;
    await desk.sync();
    meet(desk, laptop);
    await laptop.sync();
    expect(laptop.shown()).toEqual({ Mail: 'v1' });
  });
});
