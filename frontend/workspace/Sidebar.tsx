import {
  ArchiveArrowDown,
  FolderArchive,
  FolderSync,
  Key,
  LogOut,
  Settings,
  ShieldCheck,
  TriangleAlert,
} from 'lucide-preact';
import { useRef } from 'preact/hooks';
import { saveTextFile } from '../design/download';
import { MenuButton } from '../design/MenuButton';
import { ShownName } from '../design/ShownName';
import { visibleName } from '../design/visibleName';
import { exportSealedBackup } from '../shell/backupFlows';
import type { CategoryFilter, ShellStore, SyncStatus } from '../shell/shellStore';
import { formatKilobytes } from '../shell/sizeText';
import { lockVault } from '../shell/vaultLifecycle';
import { CATEGORY_ENTRIES, type CategoryCounts, type CategoryEntry } from './vaultSummary';
import { CATEGORY_ICONS } from './categoryIcons';
import { openPicker } from './FileImporter';
import { startPasswordExport, startPasswordImport } from './passwordTransferLauncher';
import { addToCategory, selectCategory, showWorkspaceTab } from './workspaceNavigation';
import { syncTimeText } from './vaultSyncSession';

interface SidebarProps {
  store: ShellStore;
  vaultName: string;
  categoryFilter: CategoryFilter;
  counts: CategoryCounts;
  storedBytes: number;
  isExportingBackup: boolean;
  syncStatus: SyncStatus | null;
  /** In the narrow layout the sidebar is a pane of its own, shown by the second tab. */
  shownNarrow: boolean;
}

export function Sidebar({
  store,
  vaultName,
  categoryFilter,
  counts,
  storedBytes,
  isExportingBackup,
  syncStatus,
  shownNarrow,
}: SidebarProps) {
  const passwordFile = useRef<HTMLInputElement>(null);
  return (
    <aside
      aria-label="Vault navigation"
      class={`${shownNarrow ? 'flex' : 'hidden'} min-h-0 w-full flex-1 flex-col gap-4 overflow-x-hidden short:gap-3 overflow-y-auto bg-panel p-5 md:flex md:w-64 md:flex-none md:shrink-0 md:border-r`}
    >
      <div class="flex shrink-0 items-center justify-between gap-2 border-b pb-3 md:hidden">
        <span class="font-mono text-2xs font-bold tracking-widest text-text-muted">
          SYSTEM ARCHIVES
        </span>
        <button
          type="button"
          class="btn-accent-tint rounded px-2 py-1 text-2xs"
          onClick={() => showWorkspaceTab(store, 'vault')}
        >
          ← View Vault Items
        </button>
      </div>

      <div class="flex shrink-0 items-center gap-3">
        <div class="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl border border-accent/30 bg-line">
          <ShieldCheck size={20} class="text-accent" aria-hidden="true" />
        </div>
        <div class="min-w-0">
          <p class="font-display text-lg leading-tight font-extrabold tracking-tight text-white">
            Tavrin <span class="text-accent">Kelmire</span>
          </p>
          <p class="font-mono text-3xs tracking-widest text-text-muted uppercase">
            ACTIVE LOCAL MOUNT
          </p>
        </div>
      </div>

      <div class="shrink-0 rounded-xl border bg-inset p-3">
        <p class="font-mono text-3xs font-bold tracking-widest text-text-muted uppercase">
          CONNECTED MATRIX:
        </p>
        <p
          class="mt-1 truncate font-mono text-sm font-bold text-text-body"
          title={visibleName(vaultName)}
        >
          <ShownName name={vaultName} />
        </p>
        <p class="mt-2 flex items-center gap-1.5 font-mono text-3xs font-bold tracking-wider text-accent">
          <span class="h-1.5 w-1.5 pulse-soft rounded-full bg-accent" aria-hidden="true" />
          AES-256 SECTOR LOCKED
        </p>
        {syncStatus && <SyncLine store={store} status={syncStatus} />}
      </div>

      {/* Every row shows at the first start's 800 x 600, which is what the sidebar's spacing and
          the one menu for the transfers are measured for. In a shorter window (800 x 500) the list
          takes what height is left and scrolls by itself, so that the storage block, the menu and
          the lock stay without scrolling the sidebar; it keeps its heading and one row, and only a
          shorter window than that scrolls the sidebar itself. In the narrow layout the sidebar is a
          pane of its own that scrolls whole, so there the list keeps every row. A row scrolled into
          view, by the keyboard's focus say, stops below the heading, not under it. */}
      <nav
        aria-labelledby="sector-archives-heading"
        class="-mx-1 flex shrink-0 scroll-pt-6 flex-col px-1 md:min-h-16 md:flex-1 md:shrink md:overflow-y-auto"
      >
        <h2
          id="sector-archives-heading"
          class="sticky top-0 z-10 bg-panel pb-2 font-mono text-3xs font-bold tracking-widest text-text-muted uppercase"
        >
          SECTOR ARCHIVES
        </h2>
        <ul class="flex flex-col gap-1">
          {CATEGORY_ENTRIES.map((entry) => (
            <CategoryRow
              key={entry.id}
              store={store}
              entry={entry}
              count={counts[entry.id]}
              current={entry.id === categoryFilter}
            />
          ))}
        </ul>
      </nav>

      <div class="shrink-0 rounded-xl border bg-inset p-3">
        <p class="font-mono text-3xs font-bold tracking-widest text-text-muted uppercase">
          NODE CAPACITOR BLOCK
        </p>
        <div class="mt-2 flex items-center justify-between gap-2 font-mono text-2xs">
          <span class="text-text-body">{formatKilobytes(storedBytes)} KB used</span>
          <span class="font-bold text-accent uppercase">Unlimited Storage</span>
        </div>
        <div class="mt-2 h-1 overflow-hidden rounded-full bg-line" aria-hidden="true">
          <div class="h-full w-full rounded-full bg-accent transition-bar" />
        </div>
      </div>

      {/* outside the menu, which is in the page only while open: the file chooser it opens
          reports its choice here after the menu has closed */}
      <input
        ref={passwordFile}
        id="input-import-passwords"
        type="file"
        accept=".csv,.json,.xml"
        hidden
        onChange={(event) => {
          const file = event.currentTarget.files?.[0];
          // cleared at once, so the same file can be chosen again
          event.currentTarget.value = '';
          if (file) void startPasswordImport(store, file);
        }}
      />
      <MenuButton
        buttonId="btn-transfer-menu"
        menuId="transfer-menu"
        label="ARCHIVES & TRANSFER"
        icon={FolderArchive}
        busy={isExportingBackup}
        class="-mt-2 shrink-0 short:-mt-1.5"
        actions={[
          {
            id: 'btn-export-backup',
            label: isExportingBackup ? 'SEALING BACKUP...' : 'EXPORT SEALED BACKUP',
            icon: ArchiveArrowDown,
            title: 'Save the vault, still sealed, as a file in the Download folder',
            busy: isExportingBackup,
            onSelect: () => void exportSealedBackup(store, saveTextFile),
          },
          {
            id: 'btn-sync-folder',
            label: 'Sync folder…',
            icon: FolderSync,
            title: 'Keep the vault in a folder that a sync tool carries to your other machines',
            onSelect: () => store.update({ syncDialogOpen: true }),
          },
          {
            id: 'btn-import-passwords',
            label: 'IMPORT PASSWORDS',
            icon: Key,
            onSelect: () => passwordFile.current?.click(),
          },
          {
            id: 'btn-export-passwords',
            label: 'EXPORT PASSWORDS (UNSEALED)',
            icon: TriangleAlert,
            warns: true,
            onSelect: () => void startPasswordExport(store),
          },
        ]}
      />

      {/* side by side, so the settings cost the sidebar no height of a short window */}
      <div class="flex shrink-0 gap-2">
        <button
          id="btn-open-settings"
          type="button"
          class="btn-outline shrink-0 rounded-lg px-3 py-2.5 short:py-1.5"
          title="Settings"
          aria-label="Settings"
          onClick={() => store.update({ settingsOpen: true })}
        >
          <Settings size={14} aria-hidden="true" />
        </button>
        <button
          id="btn-disconnect-vault"
          type="button"
          class="btn-danger-tint min-w-0 flex-1 gap-2 py-2.5 font-mono text-xs font-bold short:py-1.5"
          onClick={() => lockVault(store)}
        >
          <LogOut size={14} aria-hidden="true" />
          SHUT VAULT PORTAL
        </button>
      </div>
    </aside>
  );
}

/** The sync folder in three short lines: where, when it last wrote and took in, and with whom. */
function SyncLine({ store, status }: { store: ShellStore; status: SyncStatus }) {
  const folder = status.folderName.split('/').filter(Boolean).pop() ?? status.folderName;
  const machines = status.machines.map((machine) => visibleName(machine.name)).join(', ');
  return (
    <button
      id="sync-status"
      type="button"
      class="mt-2 block w-full min-w-0 text-left font-mono text-3xs leading-4 text-text-muted transition-ui hover:text-text-body"
      title={`Syncs with ${visibleName(status.folderName)}`}
      onClick={() => store.update({ syncDialogOpen: true })}
    >
      <span class="flex items-center gap-1.5 font-bold tracking-wider text-accent">
        <FolderSync size={11} class="shrink-0" aria-hidden="true" />
        <span class="truncate">
          SYNCS WITH <ShownName name={folder} />
        </span>
      </span>
      <span class="block truncate">
        wrote {syncTimeText(status.lastWrite, { short: true })} · took in{' '}
        {syncTimeText(status.lastTakeIn, { short: true })}
      </span>
      <span class="block truncate">
        {status.machines.length} {status.machines.length === 1 ? 'machine' : 'machines'}: {machines}
      </span>
    </button>
  );
}

interface CategoryRowProps {
  store: ShellStore;
  entry: CategoryEntry;
  count: number;
  current: boolean;
}

function CategoryRow({ store, entry, count, current }: CategoryRowProps) {
  const Icon = CATEGORY_ICONS[entry.id];
  const look = current
    ? 'border-accent/30 bg-line text-accent shadow-glow-sm'
    : 'border-transparent text-text-muted hover:bg-line/50 hover:text-text-body';
  const addable = entry.id !== 'All';
  return (
    // the "+" is the row's sibling, not its child, so its click is never the row's
    <li class="relative">
      <button
        id={`btn-filter-category-${entry.id}`}
        type="button"
        aria-current={current ? 'true' : undefined}
        class={`flex w-full items-center gap-2 rounded-lg border px-3 py-1.5 text-left text-xs leading-5 transition-ui ${addable ? 'pr-9' : ''} ${look}`}
        onClick={() => selectCategory(store, entry.id)}
      >
        <Icon size={15} class="shrink-0" aria-hidden="true" />
        <span class="min-w-0 flex-1 truncate">{entry.sidebarLabel}</span>
        <span class={`font-mono text-2xs ${current ? 'text-accent/80' : ''}`}>{count}</span>
      </button>
      {addable && (
        <button
          id={`btn-add-file-${entry.id}`}
          type="button"
          title={`Add/Encrypt new ${entry.sidebarLabel}`}
          aria-label={`Add/Encrypt new ${entry.sidebarLabel}`}
          class="absolute top-1/2 right-2 flex h-5 w-5 -translate-y-1/2 items-center justify-center rounded border border-accent/30 bg-accent/15 font-mono text-xs leading-none font-bold text-accent transition-ui hover:scale-105 hover:bg-accent hover:text-page"
          onClick={() =>
            addToCategory(store, entry.id as Exclude<CategoryFilter, 'All'>, () =>
              openPicker('category'),
            )
          }
        >
          +
        </button>
      )}
    </li>
  );
}
