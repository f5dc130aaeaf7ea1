// The sync of the vault that is open: a round at unlock, soon after each save, and whenever the
// host says the folder changed; the sidebar's status; choosing a folder, naming the machines and
// stopping. A locked vault takes nothing in: the session ends with the workspace.

import { openPayload, sealPayload } from '../crypto/sealedPayload';
import { createSealerPool, type SealerPool } from '../crypto/sealerPool';
import { nameInText } from '../design/visibleName';
import { listItems } from '../storage/vaultDatabase';
import { logActivity } from '../shell/activityStream';
import { showAlert } from '../shell/dialogRequests';
import { failureReason } from '../shell/failures';
import { isStillOpen, type OpenVault, type ShellStore, type SyncStatus } from '../shell/shellStore';
import { createSyncFolderHost, type SyncFolderHost } from '../shell/syncFolderHost';
import { makeMachineId, peekLog, type SyncSealer } from './folderFiles';
import type { SyncFolderAccess } from './folderSync';
import { scheduleRounds, ROUND_DELAY_AFTER_SAVE_MS, type RoundSchedule } from './roundSchedule';
import { forgetSync, readSync, saveSync, type VaultSync } from './syncStore';
import {
  beginSync,
  markWritesForSync,
  onItemWritten,
  roundActivity,
  runSyncRound,
  syncStateTurns,
} from './vaultSync';
import { stateAndWriteTurns } from './writeMarks';

export const SYNC_ALERT_TITLE = 'Sync Folder';

let pageHost: SyncFolderHost | null = null;

/** The page's one way to the host's sync folders. */
export function pageSyncHost(): SyncFolderHost {
  pageHost ??= createSyncFolderHost();
  return pageHost;
}

export const pageSyncSealer: SyncSealer = {
  sealPayload: (data, passcode) => sealPayload(data, passcode),
  openPayload: (payload, passcode) => openPayload(payload, passcode),
};

/**
 * The sealer of one round: a round of a few changes seals and opens on the page; one of many (a
 * first round, a machine long away) hands the rest to a pool of workers that derive side by side.
 * The pool ends with the round, with every key it held.
 */
export function roundSealer(startPool: () => SealerPool = () => createSealerPool()): {
  sealer: SyncSealer;
  close(): void;
} {
  let pool: SealerPool | null = null;
  let requests = 0;
  const onPool = () => (++requests > 2 ? (pool ??= startPool()) : null);
  return {
    sealer: {
      sealPayload: (data, passcode) =>
        onPool()?.seal(data, passcode) ?? pageSyncSealer.sealPayload(data, passcode),
      openPayload: (payload, passcode) =>
        onPool()?.open(payload, passcode) ?? pageSyncSealer.openPayload(payload, passcode),
    },
    close: () => pool?.close(),
  };
}

/** The folder's files through the host, as a round reads and writes them. */
export function folderThroughHost(host: SyncFolderHost, folder: string): SyncFolderAccess {
  return {
    async list() {
      return (await host.list(folder)).map(({ name, size }) => ({ name, size }));
    },
    read: (name) => host.read(folder, name),
    async write(name, bytes) {
      // an object is named by its bytes' digest: one of that name holds the same bytes already
      if ((await host.write(folder, name, bytes)) === 'exists' && !name.endsWith('.tkobj')) {
        throw new Error(`A file named ${name} is in the sync folder already.`);
      }
    },
  };
}

/** The vaults a folder holds, by the names their logs show without a passcode. */
export async function vaultsInFolder(folder: SyncFolderAccess): Promise<string[]> {
  const found = new Set<string>();
  const seenMachines = new Set<string>();
  for (const entry of await folder.list()) {
    const [machine, file] = entry.name.split('/');
    if (seenMachines.has(machine) || !/^\d{10}\.tklog$/.test(file ?? '')) continue;
    try {
      const header = peekLog(new TextDecoder().decode(await folder.read(entry.name)));
      found.add(header.vault);
      seenMachines.add(machine);
    } catch {
      // a file that is not a readable log names no vault; the round tells of it if it matters
    }
  }
  return [...found].sort((a, b) => a.localeCompare(b));
}

/** The machines a vault's sync has met, this one first, with the names the user reads. */
export function syncStatusOf(sync: VaultSync): SyncStatus {
  const { state } = sync;
  const latest = new Map<string, { wall: number; count: number; name: string }>();
  for (const change of state.known) {
    const { machine, wall, count } = change.stamp;
    if (machine === state.machine) continue;
    const before = latest.get(machine);
    if (!before || wall > before.wall || (wall === before.wall && count > before.count)) {
      latest.set(machine, { wall, count, name: change.machineName });
    }
  }
  const names = sync.machineNames ?? {};
  return {
    folderName: sync.folder.shown,
    lastWrite: sync.lastWrite ?? null,
    lastTakeIn: sync.lastTakeIn ?? null,
    machines: [
      { id: state.machine, name: state.machineName, isThisOne: true },
      ...[...latest]
        .map(([id, seen]) => ({ id, name: names[id] ?? seen.name, isThisOne: false }))
        .sort((a, b) => a.name.localeCompare(b.name) || a.id.localeCompare(b.id)),
    ],
  };
}

/** The items open in an editor: a round leaves them as the user opened them. */
function heldItems(store: ShellStore): ReadonlySet<string> {
  const modal = store.get().itemModal;
  const id = modal && modal.kind !== 'viewer' ? modal.item?.id : undefined;
  return new Set(id === undefined ? [] : [id]);
}

export interface SyncSession {
  /** Shows the host's folder chooser and starts the vault's sync with the folder chosen. */
  chooseFolder(): Promise<void>;
  /** The vault no longer syncs here; the folder keeps its files. */
  stopSyncing(): Promise<void>;
  /** Names a machine as this machine's user reads it; this machine's name travels with its logs. */
  renameMachine(machine: string, name: string): Promise<void>;
  /** Resolves once no round runs or waits. */
  settled(): Promise<void>;
  /** The vault was locked: no round runs from now on. */
  end(): void;
}

export interface SyncSessionOptions {
  readonly sealer?: SyncSealer;
  readonly newMachineId?: () => string;
  /** While the host cannot watch the folder, how often a round looks at it instead. */
  readonly unwatchedRoundMs?: number;
}

/** A round every so often while the host cannot watch the folder (no file watches left). */
export const UNWATCHED_ROUND_MS = 5_000;

export function startSyncSession(
  store: ShellStore,
  vault: OpenVault,
  host: SyncFolderHost,
  options: SyncSessionOptions = {},
): SyncSession {
  const newMachineId = options.newMachineId ?? (() => makeMachineId());
  const unwatchedRoundMs = options.unwatchedRoundMs ?? UNWATCHED_ROUND_MS;
  let unwatched: ReturnType<typeof setTimeout> | undefined;
  const { vaultName } = vault;
  let ended = false;
  let unfollow: (() => Promise<void>) | null = null;
  let followed: string | null = null;
  // a file refused, or a failure, is told once, not at every round while it stays
  const told = new Set<string>();

  const open = () => !ended && isStillOpen(store, vault);

  // one alert for what a round found, since an alert shown replaces the one before it
  const tellOnce = (...news: { key: string; message: string }[]) => {
    const untold = news.filter(({ key }) => !told.has(key));
    if (untold.length === 0) return;
    for (const { key, message } of untold) {
      told.add(key);
      logActivity(store, message);
    }
    showAlert(store, SYNC_ALERT_TITLE, untold.map(({ message }) => message).join(' '));
  };

  const lookAgainLater = () => {
    clearTimeout(unwatched);
    unwatched = setTimeout(() => schedule.request(0), unwatchedRoundMs);
  };

  const follow = async (folder: string | null) => {
    if (followed === folder) return;
    const stop = unfollow;
    unfollow = null;
    followed = folder;
    await stop?.().catch(() => undefined);
    if (folder === null || !open()) return;
    try {
      const stopFollowing = await host.follow(folder, () => schedule.request(0));
      if (followed === folder && open()) unfollow = stopFollowing;
      else await stopFollowing();
    } catch (failure) {
      // Without the watch another machine's files would wait for this one's next save or
      // unlock: a round looks at the folder a little later, and tries the watch again.
      console.warn('The sync folder cannot be followed', failure);
      if (followed !== folder || !open()) return;
      followed = null;
      lookAgainLater();
    }
  };

  const showStatus = async () => {
    const sync = await readSync(vaultName);
    if (open()) store.update({ syncStatus: sync ? syncStatusOf(sync) : null });
    return sync;
  };

  const round = async () => {
    if (!open()) return;
    let outcome;
    const sealing = options.sealer ? { sealer: options.sealer, close() {} } : roundSealer();
    try {
      outcome = await runSyncRound({
        vaultName,
        passcode: vault.vaultKey,
        folder: (choice) => folderThroughHost(host, choice.id),
        sealer: sealing.sealer,
        held: () => heldItems(store),
      });
    } catch (failure) {
      if (open()) {
        tellOnce({
          key: `failure ${failureReason(failure)}`,
          message: `The sync folder could not be brought up to date: ${failureReason(failure)}. Everything is kept in the vault; it is tried again at the next change.`,
        });
        // an unwatched folder has no next change to tell of: the looking goes on
        if (followed === null) lookAgainLater();
      }
      return;
    } finally {
      sealing.close();
    }
    if (!open()) return;
    if (!outcome) {
      store.update({ syncStatus: null });
      await follow(null);
      return;
    }
    // what is no longer refused may be told again should it come back; a failure has passed
    const current = new Set([
      ...outcome.skipped.map((skip) => `skip ${skip.name}`),
      ...outcome.refused.map((refusal) => `refused ${refusal.id}`),
    ]);
    for (const key of told) if (!current.has(key)) told.delete(key);
    tellOnce(
      ...outcome.skipped.map((skip) => ({
        key: `skip ${skip.name}`,
        message: `The sync folder's file ${skip.name} was not taken in: ${skip.message}.`,
      })),
      ...outcome.refused.map((refusal) => ({
        key: `refused ${refusal.id}`,
        message: `An item of the sync folder was not taken in: ${refusal.why}.`,
      })),
    );
    for (const line of roundActivity(outcome)) logActivity(store, line);
    if (outcome.tookIn.size > 0) {
      const items = await listItems(vaultName);
      if (open()) store.update({ itemList: items });
    }
    const sync = await showStatus();
    if (sync) await follow(sync.folder.id);
  };

  const schedule: RoundSchedule = scheduleRounds(round);
  markWritesForSync();
  const stopHearing = onItemWritten((written) => {
    if (written === vaultName) schedule.request(ROUND_DELAY_AFTER_SAVE_MS);
  });
  // what arrived for an item while its editor was open is taken in once the editor closes
  let editing = heldItems(store).size > 0;
  const stopWatching = store.subscribe(() => {
    const now = heldItems(store).size > 0;
    if (editing && !now) schedule.request(0);
    editing = now;
  });
  void showStatus().then((sync) => {
    if (sync) schedule.request(0);
  });

  return {
    async chooseFolder() {
      let chosen;
      try {
        chosen = await host.choose();
      } catch (failure) {
        showAlert(store, SYNC_ALERT_TITLE, `No folder was chosen: ${failureReason(failure)}.`);
        return;
      }
      if (!chosen || !open()) return;
      // no save may land between the listing and the start: it would reach no folder
      const end = await stateAndWriteTurns();
      try {
        // every item the vault holds goes to the new folder at the first round
        const items = await listItems(vaultName);
        await forgetSync(vaultName);
        await beginSync(
          vaultName,
          { id: chosen.folder, shown: chosen.name },
          newMachineId(),
          chosen.machine || 'This computer',
          items.map((item) => item.id),
        );
      } finally {
        end();
      }
      logActivity(store, `Vault [${nameInText(vaultName)}] now syncs with ${chosen.name}.`);
      await showStatus();
      schedule.request(0);
      await schedule.settled();
    },

    async stopSyncing() {
      const end = await syncStateTurns.turn();
      let sync;
      try {
        sync = await readSync(vaultName);
        if (sync) await forgetSync(vaultName);
      } finally {
        end();
      }
      if (!sync) return;
      await follow(null);
      await host.forget(sync.folder.id).catch(() => undefined);
      if (open()) store.update({ syncStatus: null });
      logActivity(
        store,
        `Vault [${nameInText(vaultName)}] no longer syncs with ${sync.folder.shown}.`,
      );
    },

    async renameMachine(machine, name) {
      const shown = name.trim();
      if (shown === '') return;
      const end = await syncStateTurns.turn();
      try {
        const sync = await readSync(vaultName);
        if (!sync) return;
        // the marks stay: saveSync clears only those passed to it
        const { marks: _marks, ...kept } = sync;
        const renamed: VaultSync =
          machine === sync.state.machine
            ? { ...kept, state: { ...kept.state, machineName: shown } }
            : { ...kept, machineNames: { ...kept.machineNames, [machine]: shown } };
        await saveSync(vaultName, renamed);
      } finally {
        end();
      }
      await showStatus();
    },

    settled: () => schedule.settled(),

    end() {
      ended = true;
      clearTimeout(unwatched);
      schedule.stop();
      stopHearing();
      stopWatching();
      void follow(null);
    },
  };
}
