import type { ListedItem, VaultRecord } from '../storage/records';
import type { PasswordExportView, PasswordImportView } from './passwordTransferState';

export type ViewName = 'launchpad' | 'create-vault' | 'workspace';

/** The unlocked vault. `vaultKey` is the passcode exactly as typed; it lives only here. */
export interface OpenVault {
  vaultName: string;
  vaultKey: string;
}

export type DialogKind = 'alert' | 'confirm' | 'prompt' | 'password';

export interface DialogRequest {
  isOpen: boolean;
  type: DialogKind;
  title: string;
  message: string;
  placeholder?: string;
  defaultValue?: string;
  onConfirm: (text?: string) => void;
  onCancel: () => void;
}

export type WorkspaceTab = 'vault' | 'sidebar';
export type CategoryFilter = 'All' | 'Credential' | 'Text' | 'File' | 'Image';
export type SortKey = 'newest' | 'oldest' | 'alpha-asc' | 'alpha-desc';
export type ImportCategory = 'File' | 'Image';

/** One running import batch: which of its files is being sealed now. */
export interface ImportProgress {
  batch: number;
  position: number;
  total: number;
  fileName: string;
}

export interface NoteForm {
  title: string;
  text: string;
}

export interface CredentialForm {
  title: string;
  username: string;
  password: string;
  notes: string;
  /** the credential's one-time-code address, when it makes codes */
  otp?: string;
}

/**
 * Where a restore from a sealed backup stands, as its dialog shows it: the passcode is asked,
 * the archive is being verified (`total` is known once the first item is proven), a new name is
 * asked because the archived one is taken (or a merge into the vault of that name offered), or
 * the vault is being stored.
 */
export type BackupRestore =
  | { step: 'passcode'; fileName: string }
  | { step: 'verifying'; fileName: string; verified: number; total: number | null }
  | {
      step: 'rename';
      fileName: string;
      archivedName: string;
      error: string;
      /** the vault here that the backup may be merged into: its passcode opens both */
      mergeInto: string | null;
    }
  | { step: 'storing'; fileName: string; vaultName: string };

/**
 * The item modal that is open: a note or a credential in its editor (`item` is the one being
 * edited, null for a new one; `initialValue` what the editor was loaded with), or a file in the
 * viewer, which opens at once with what the item's record says and gets its bytes once they are
 * decrypted.
 */
export type ItemModal =
  | { kind: 'note'; item: ListedItem | null; initialValue: NoteForm | null }
  | {
      kind: 'credential';
      item: ListedItem | null;
      initialValue: CredentialForm | null;
      isReadOnly: boolean;
    }
  | {
      kind: 'viewer';
      fileName: string;
      category: string;
      mimeType: string;
      size: number;
      bytes: ArrayBuffer | null;
    };

/** A machine that shares the open vault's sync folder, under the name this machine shows. */
export interface SyncMachine {
  id: string;
  name: string;
  isThisOne: boolean;
}

/** The open vault's sync, as the sidebar and the sync folder's dialog show it. */
export interface SyncStatus {
  folderName: string;
  /** When this machine last wrote to the folder, and last took in another's changes (ms). */
  lastWrite: number | null;
  lastTakeIn: number | null;
  machines: SyncMachine[];
}

/**
 * "Open from a sync folder" as its dialog shows it: the folder chosen, the vaults found in it,
 * the one picked (its passcode is asked), and what went wrong.
 */
export interface SyncOpening {
  folder: string;
  folderName: string;
  machine: string;
  vaults: string[] | null;
  picked: string | null;
  error: string;
  busy: boolean;
}

export interface ShellState {
  // shell core
  currentView: ViewName;
  vaultList: VaultRecord[];
  openVault: OpenVault | null;
  /** the open vault's items as listed: their sealed contents are read by id when needed */
  itemList: ListedItem[];
  activityStream: string[];

  // vault access
  newVaultName: string;
  newVaultPasscode: string;
  newVaultConfirmation: string;
  createVaultError: string;
  unlockTarget: VaultRecord | null;
  unlockError: string;
  backupRestore: BackupRestore | null;

  // message dialog
  dialogRequest: DialogRequest;
  /** the lock settings' dialog is open */
  settingsOpen: boolean;
  /** the open vault's sync, null while it keeps no sync folder */
  syncStatus: SyncStatus | null;
  /** the sync folder's dialog is open */
  syncDialogOpen: boolean;
  /** a vault being opened from a sync folder */
  syncOpening: SyncOpening | null;

  // workspace view settings
  workspaceTab: WorkspaceTab;
  searchText: string;
  categoryFilter: CategoryFilter;
  isDragOver: boolean;
  pendingImportCategory: ImportCategory | null;
  sortKey: SortKey;
  importProgress: ImportProgress[];
  isExportingBackup: boolean;
  passwordImport: PasswordImportView | null;
  passwordExport: PasswordExportView | null;

  // item flows
  itemModal: ItemModal | null;
}

export const INITIAL_ACTIVITY_LINES: readonly string[] = [
  'System Initialized: Offline sandbox active.',
  'PBKDF2 ready (100,000 SHA-256 iterations).',
  'AES-256-GCM cipher loaded successfully.',
];

function doNothing(): void {}

export const CLOSED_DIALOG: DialogRequest = {
  isOpen: false,
  type: 'alert',
  title: '',
  message: '',
  onConfirm: doNothing,
  onCancel: doNothing,
};

export function initialShellState(): ShellState {
  return {
    currentView: 'launchpad',
    vaultList: [],
    openVault: null,
    itemList: [],
    activityStream: [...INITIAL_ACTIVITY_LINES],

    newVaultName: '',
    newVaultPasscode: '',
    newVaultConfirmation: '',
    createVaultError: '',
    unlockTarget: null,
    unlockError: '',
    backupRestore: null,

    dialogRequest: CLOSED_DIALOG,
    settingsOpen: false,
    syncStatus: null,
    syncDialogOpen: false,
    syncOpening: null,

    workspaceTab: 'vault',
    searchText: '',
    categoryFilter: 'All',
    isDragOver: false,
    pendingImportCategory: null,
    sortKey: 'newest',
    importProgress: [],
    isExportingBackup: false,
    passwordImport: null,
    passwordExport: null,

    itemModal: null,
  };
}

/**
 * Whether `vault`, the one a flow began under, is still the open one. A flow that waited for
 * crypto or storage changes nothing once it is not: a lock, even one followed by unlocking the
 * same vault again, drops its result.
 */
export function isStillOpen(store: ShellStore, vault: OpenVault): boolean {
  return store.get().openVault === vault;
}

export type ShellPatch = Partial<ShellState> | ((state: ShellState) => Partial<ShellState>);

export interface ShellStore {
  get(): ShellState;
  /**
   * Applies a patch to the state as it is now. A function patch reads the current state,
   * so handlers that resume after an await never write back a list they read earlier.
   */
  update(patch: ShellPatch): void;
  subscribe(listener: (state: ShellState) => void): () => void;
}

export function createShellStore(initial: ShellState = initialShellState()): ShellStore {
  let state = initial;
  const listeners = new Set<(state: ShellState) => void>();
  return {
    get: () => state,
    update(patch) {
      const changes = typeof patch === 'function' ? patch(state) : patch;
      state = { ...state, ...changes };
      for (const listener of [...listeners]) listener(state);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}
