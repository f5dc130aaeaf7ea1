// "Open from a sync folder": the launchpad's way to a vault another machine keeps in a folder.
// The user chooses the folder, picks one of the vaults its logs name and types its passcode; the
// vault is made here from what the folder holds and syncs from then on. A vault of the same name
// here is merged with the folder's when the passcode opens both, and left alone when it does not:
// two unrelated vaults never merge because they share a name.

import { makeCanary, verifyPasscode } from '../crypto/sealedPayload';
import { nameInText } from '../design/visibleName';
import { sameNameIgnoringCase } from '../storage/nameCase';
import type { VaultRecord } from '../storage/records';
import { VaultNameTakenError } from '../storage/storeErrors';
import { insertNewVault, listItems, listVaults } from '../storage/vaultDatabase';
import { logActivity } from '../shell/activityStream';
import { failureReason } from '../shell/failures';
import type { ShellStore, SyncOpening } from '../shell/shellStore';
import type { SyncFolderHost } from '../shell/syncFolderHost';
import { makeMachineId, openLog, SkippedFile, type SyncSealer } from './folderFiles';
import type { SyncFolderAccess } from './folderSync';
import { folderThroughHost, pageSyncSealer, roundSealer, vaultsInFolder } from './syncSession';
import { forgetSync } from './syncStore';
import { beginSync, markWritesForSync, runSyncRound } from './vaultSync';
import { stateAndWriteTurns } from './writeMarks';

export const NO_VAULT_IN_FOLDER = 'No vault of this program was found in the folder.';
export const WRONG_FOLDER_PASSCODE = 'This passcode does not open the vault in the folder.';

export function notMergedMessage(name: string): string {
  return `A vault named "${nameInText(name)}" is here already, and this passcode does not open it. Vaults are merged only when one passcode opens both: rename or delete the one here first.`;
}

function update(store: ShellStore, patch: Partial<SyncOpening>): void {
  store.update((state) =>
    state.syncOpening ? { syncOpening: { ...state.syncOpening, ...patch } } : {},
  );
}

/** Shows the host's folder chooser, then the vaults the chosen folder holds. */
export async function beginOpenFromFolder(store: ShellStore, host: SyncFolderHost): Promise<void> {
  let chosen;
  try {
    chosen = await host.choose();
  } catch (failure) {
    store.update({
      syncOpening: {
        folder: '',
        folderName: '',
        machine: '',
        vaults: [],
        picked: null,
        error: `No folder was chosen: ${failureReason(failure)}.`,
        busy: false,
      },
    });
    return;
  }
  if (!chosen) return;
  store.update({
    syncOpening: {
      folder: chosen.folder,
      folderName: chosen.name,
      machine: chosen.machine,
      vaults: null,
      picked: null,
      error: '',
      busy: true,
    },
  });
  try {
    const vaults = await vaultsInFolder(folderThroughHost(host, chosen.folder));
    update(store, {
      vaults,
      error: vaults.length === 0 ? NO_VAULT_IN_FOLDER : '',
      busy: false,
    });
  } catch (failure) {
    update(store, {
      vaults: [],
      error: `The folder could not be read: ${failureReason(failure)}.`,
      busy: false,
    });
  }
}

export function pickFolderVault(store: ShellStore, name: string | null): void {
  update(store, { picked: name, error: '' });
}

/** Closes the dialog; the host forgets a folder that no vault went on to sync with. */
export function cancelOpenFromFolder(store: ShellStore, host: SyncFolderHost): void {
  const opening = store.get().syncOpening;
  store.update({ syncOpening: null });
  if (opening?.folder) void host.forget(opening.folder).catch(() => undefined);
}

/** Whether `passcode` opens the folder's vault: some log of it opens under the passcode. */
async function opensFolderVault(
  folder: SyncFolderAccess,
  vaultName: string,
  passcode: string,
  sealer: SyncSealer,
): Promise<boolean> {
  for (const entry of await folder.list()) {
    if (!/^[0-9a-f]{32}\/\d{10}\.tklog$/.test(entry.name)) continue;
    try {
      const log = await openLog(
        new TextDecoder().decode(await folder.read(entry.name)),
        passcode,
        sealer,
      );
      if (log.vault === vaultName) return true;
    } catch (failure) {
      if (!(failure instanceof SkippedFile)) throw failure;
    }
  }
  return false;
}

export interface OpenFromFolderOptions {
  readonly sealer?: SyncSealer;
  readonly newMachineId?: () => string;
}

/** Makes (or merges) the picked vault from the folder and opens it. */
export async function submitFolderPasscode(
  store: ShellStore,
  host: SyncFolderHost,
  passcode: string,
  options: OpenFromFolderOptions = {},
): Promise<void> {
  const opening = store.get().syncOpening;
  if (!opening?.picked || opening.busy) return;
  const vaultName = opening.picked;
  const sealer = options.sealer ?? pageSyncSealer;
  update(store, { busy: true, error: '' });
  const refuse = (error: string) => update(store, { busy: false, error });
  try {
    const folder = folderThroughHost(host, opening.folder);
    if (!(await opensFolderVault(folder, vaultName, passcode, sealer))) {
      return refuse(WRONG_FOLDER_PASSCODE);
    }
    const here = (await listVaults()).find((vault) => sameNameIgnoringCase(vault.name, vaultName));
    if (here && !(await verifyPasscode(passcode, here.canary))) {
      return refuse(notMergedMessage(here.name));
    }
    const name = here?.name ?? vaultName;
    if (!here) {
      const record: VaultRecord = {
        name,
        canary: await makeCanary(passcode),
        biometricEnrollment: false,
        createdAt: new Date().toISOString(),
      };
      await insertNewVault(record);
    }
    markWritesForSync();
    const end = await stateAndWriteTurns();
    try {
      // a vault here that is merged brings every item it holds, as one more machine would
      const held = here ? (await listItems(name)).map((item) => item.id) : [];
      await forgetSync(name);
      await beginSync(
        name,
        { id: opening.folder, shown: opening.folderName },
        (options.newMachineId ?? (() => makeMachineId()))(),
        opening.machine || 'This computer',
        held,
      );
    } finally {
      end();
    }
    // the first round opens every object of the folder: many derivations, side by side
    const sealing = options.sealer ? { sealer, close() {} } : roundSealer();
    const round = await runSyncRound({
      vaultName: name,
      passcode,
      folder: (choice) => folderThroughHost(host, choice.id),
      sealer: sealing.sealer,
    }).finally(() => sealing.close());
    const items = await listItems(name);
    const vaults = await listVaults();
    if (store.get().syncOpening !== null && store.get().openVault === null) {
      store.update({
        syncOpening: null,
        vaultList: vaults,
        openVault: { vaultName: name, vaultKey: passcode },
        itemList: items,
        currentView: 'workspace',
      });
      logActivity(
        store,
        `Vault [${nameInText(name)}] ${here ? 'merged with' : 'opened from'} the sync folder ${opening.folderName}: ${round?.tookIn.size ? [...round.tookIn.values()].reduce((a, b) => a + b, 0) : 0} changes taken in.`,
      );
    } else {
      store.update({ vaultList: vaults });
    }
  } catch (failure) {
    if (failure instanceof VaultNameTakenError) return refuse(notMergedMessage(vaultName));
    console.error('Failed to open a vault from a sync folder', failure);
    refuse(`The vault could not be opened from the folder: ${failureReason(failure)}.`);
  }
}
