// A vault's sync as the open vault runs it: rounds against the vault database and the folder,
// one at a time and never beside one of the vault's own item writes (whose marks for the next
// round writeMarks.ts leaves).

import {
  MOST_ITEMS_PER_WRITE,
  addItems,
  deleteItem,
  idsHeldElsewhere,
  readItem,
} from '../storage/vaultDatabase';
import { ItemNotFoundError } from '../storage/storeErrors';
import { isWellFormedItem, type VaultItem } from '../storage/records';
import type { SyncSealer } from './folderFiles';
import {
  newSyncState,
  syncRound,
  type LocalVault,
  type SyncFolderAccess,
  type SyncRound,
  type SyncedRecord,
} from './folderSync';
import { readMarks, readSync, saveSync, type SyncFolderChoice } from './syncStore';
import { syncStateTurns, vaultTurns, type TurnTaker } from './writeMarks';

export {
  markWritesForSync,
  onItemWritten,
  syncStateTurns,
  TurnTaker,
  vaultTurns,
} from './writeMarks';

function toRecord(item: VaultItem): SyncedRecord {
  const { vaultName: _vaultName, ...record } = item;
  return record;
}

/** The vault database as a round reads and writes it; a record of the wrong shape is refused. */
/**
 * The vault database as a round reads and writes it; a record of the wrong shape is refused. The
 * round reads without waiting for the page's item writes, and writes what it took in in their
 * turn, leaving alone what was saved here since the round read its marks (`marks`) and what is
 * open in an editor (`held`): a later round takes those in beside the save.
 */
export function localVault(
  vaultName: string,
  refused: (id: string, why: string) => void,
  marks: ReadonlyMap<string, number> = new Map(),
  held: () => ReadonlySet<string> = () => new Set(),
  turns: TurnTaker = vaultTurns,
): LocalVault {
  return {
    async read(id) {
      try {
        return toRecord(await readItem(vaultName, id));
      } catch (error) {
        if (error instanceof ItemNotFoundError) return undefined;
        throw error;
      }
    },
    async apply(puts, removals) {
      const end = await turns.turn();
      try {
        const now = await readMarks(vaultName);
        const open = held();
        const left = new Set(
          [...puts.map((record) => record.id), ...removals].filter(
            (id) => open.has(id) || (now.has(id) && now.get(id) !== marks.get(id)),
          ),
        );
        const items: VaultItem[] = [];
        for (const record of puts) {
          if (left.has(record.id)) continue;
          const item = { ...record, vaultName };
          if (isWellFormedItem(item)) items.push(item);
          else {
            refused(record.id, 'its record is not one of an item');
            left.add(record.id);
          }
        }
        const taken = new Set(
          await idsHeldElsewhere(
            vaultName,
            items.map((item) => item.id),
          ),
        );
        for (const id of taken) {
          refused(id, 'another vault here holds an item of the same id');
          left.add(id);
        }
        const kept = items.filter((item) => !taken.has(item.id));
        for (let start = 0; start < kept.length; start += MOST_ITEMS_PER_WRITE) {
          await addItems(vaultName, kept.slice(start, start + MOST_ITEMS_PER_WRITE), {
            announce: false,
          });
        }
        for (const id of removals) {
          if (!left.has(id)) await deleteItem(vaultName, id, { announce: false });
        }
        return left;
      } finally {
        end();
      }
    },
  };
}

/** Starts a vault's sync with a folder: every item it holds is written there at the first round. */
export async function beginSync(
  vaultName: string,
  folder: SyncFolderChoice,
  machine: string,
  machineName: string,
  itemIds: readonly string[],
): Promise<void> {
  await saveSync(vaultName, { folder, state: newSyncState(machine, machineName, itemIds) });
}

export interface RoundContext {
  readonly vaultName: string;
  readonly passcode: string;
  readonly folder: (choice: SyncFolderChoice) => SyncFolderAccess;
  readonly sealer: SyncSealer;
  readonly now?: () => number;
  /** The turns of the page's item writes, and of the vault's sync state. */
  readonly turns?: TurnTaker;
  readonly stateTurns?: TurnTaker;
  /** Items open in an editor: the round leaves them as they are until the editor closes. */
  readonly held?: () => ReadonlySet<string>;
}

export interface RoundOutcome extends SyncRound {
  /** Items of the folder the vault could not take, with the reason. */
  readonly refused: readonly { id: string; why: string }[];
}

/**
 * One round of a vault's sync, in the turn of the vault's sync state; undefined when the vault
 * does not sync. The page's saves go on meanwhile: the round waits for their turn only to write
 * what it took in.
 */
export async function runSyncRound(context: RoundContext): Promise<RoundOutcome | undefined> {
  const end = await (context.stateTurns ?? syncStateTurns).turn();
  try {
    const sync = await readSync(context.vaultName);
    if (!sync) return undefined;
    const refused: { id: string; why: string }[] = [];
    const round = await syncRound(
      {
        vault: context.vaultName,
        passcode: context.passcode,
        folder: context.folder(sync.folder),
        local: localVault(
          context.vaultName,
          (id, why) => refused.push({ id, why }),
          sync.marks,
          context.held,
          context.turns,
        ),
        sealer: context.sealer,
        now: context.now,
        held: context.held?.(),
      },
      sync.state,
    );
    const now = (context.now ?? Date.now)();
    await saveSync(
      context.vaultName,
      {
        folder: sync.folder,
        state: round.state,
        lastWrite: round.wrote > 0 ? now : sync.lastWrite,
        lastTakeIn: round.tookIn.size > 0 ? now : sync.lastTakeIn,
        machineNames: sync.machineNames,
      },
      sync.marks,
    );
    return { ...round, refused };
  } finally {
    end();
  }
}

/** The activity lines of a round: one per machine whose changes it took in. */
export function roundActivity(round: SyncRound): string[] {
  return [...round.tookIn].map(
    ([machine, count]) => `Took in ${count} ${count === 1 ? 'change' : 'changes'} from ${machine}`,
  );
}
