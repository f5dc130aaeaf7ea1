import { HardDrive, ShieldCheck } from 'lucide-preact';
import { useMemo } from 'preact/hooks';
import { dropOpeningAhead, editItem, openItem, openItemAhead } from '../shell/itemOpening';
import { useShell } from '../shell/useShell';
import { FileImporter, ImportPickers } from './FileImporter';
import { ItemList } from './ItemList';
import type { ItemCardActions } from './ItemCard';
import { ItemToolbar } from './ItemToolbar';
import { NarrowHeader } from './NarrowHeader';
import { PasswordTransferSlot } from './passwordTransferLauncher';
import { QuickFilterRow } from './QuickFilterRow';
import { SecurityDashboard } from './SecurityDashboard';
import { Sidebar } from './Sidebar';
import { SyncFolderDialog } from './SyncFolderDialog';
import { useVaultSync } from './vaultSyncSession';
import { countCategories, totalStoredBytes } from './vaultSummary';
import { computeHealthScore, passcodeHint } from './healthScore';
import { requestDeleteItem } from './itemDeletion';
import { computeVisibleItems } from './visibleItems';

/** How many of the stream's newest lines the dashboard shows. */
const STREAM_LINES_SHOWN = 3;

/**
 * The open vault's screen. Below 768 px it is a column (header, then one of the two panes); from
 * 768 px a row (sidebar beside the main column). Both layouts are always in the page and CSS
 * picks one, so the switch follows the window's width exactly and keeps every setting.
 */
export function WorkspaceScreen() {
  const [state, store] = useShell();
  const { openVault, itemList, searchText, categoryFilter, sortKey, workspaceTab } = state;

  useVaultSync(store, openVault);

  const visibleItems = useMemo(
    () => computeVisibleItems(itemList, { searchText, categoryFilter, sortKey }),
    [itemList, searchText, categoryFilter, sortKey],
  );
  const counts = useMemo(() => countCategories(itemList), [itemList]);
  const storedBytes = useMemo(() => totalStoredBytes(itemList), [itemList]);
  const actions = useMemo<ItemCardActions>(
    () => ({
      onOpen: (item) => void openItem(store, item),
      onOpenPressed: (item) => openItemAhead(store, item),
      onOpenPressDropped: () => dropOpeningAhead(store),
      onEdit: (item) => void editItem(store, item),
      onDelete: (id) => requestDeleteItem(store, id),
    }),
    [store],
  );

  if (!openVault) return null;

  return (
    <div class="relative flex h-screen w-full flex-col overflow-hidden bg-page md:flex-row">
      <NarrowHeader
        store={store}
        vaultName={openVault.vaultName}
        workspaceTab={workspaceTab}
        visibleCount={visibleItems.length}
      />
      <Sidebar
        store={store}
        vaultName={openVault.vaultName}
        categoryFilter={categoryFilter}
        counts={counts}
        storedBytes={storedBytes}
        isExportingBackup={state.isExportingBackup}
        syncStatus={state.syncStatus}
        shownNarrow={workspaceTab === 'sidebar'}
      />

      <main
        data-scroll-pane
        class={`${workspaceTab === 'vault' ? 'flex' : 'hidden'} min-h-0 min-w-0 flex-1 flex-col overflow-y-auto md:flex`}
      >
        {/* the screen's title for assistive technology; the wordmarks show the name visually */}
        <h1 class="sr-only">Vault {openVault.vaultName}</h1>
        <QuickFilterRow store={store} categoryFilter={categoryFilter} counts={counts} />
        <header class="hidden h-16 shrink-0 items-center justify-between gap-4 border-b bg-panel/70 px-8 md:flex">
          <p class="flex items-center gap-2 font-mono text-2xs font-bold tracking-widest text-text-muted">
            <ShieldCheck size={16} class="text-accent" aria-hidden="true" />
            SECURE LAYER INSTANTIATED
          </p>
          <p class="flex items-center gap-1.5 rounded-full border bg-inset px-3 py-1 font-mono text-3xs font-bold tracking-wider text-text-muted">
            <HardDrive size={12} class="text-accent" aria-hidden="true" />
            ZERO CLOUD TELEMETRY
          </p>
        </header>

        <div class="flex flex-col gap-6 p-4 sm:p-6 md:p-8">
          <SecurityDashboard
            healthScore={computeHealthScore(openVault.vaultKey, itemList.length)}
            passcodeHint={passcodeHint(openVault.vaultKey)}
            counts={counts}
            newestActivity={state.activityStream.slice(0, STREAM_LINES_SHOWN)}
          />
          <ItemToolbar store={store} searchText={searchText} sortKey={sortKey} />
          <ImportPickers store={store} />
          <FileImporter
            store={store}
            isDragOver={state.isDragOver}
            progress={state.importProgress}
          />
          <ItemList
            visibleItems={visibleItems}
            queryKey={`${categoryFilter}\u0000${sortKey}\u0000${searchText}`}
            actions={actions}
          />
        </div>
      </main>
      <PasswordTransferSlot open={!!(state.passwordImport || state.passwordExport)} />
      <SyncFolderDialog />
    </div>
  );
}
