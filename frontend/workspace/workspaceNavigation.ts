import { startNewCredential, startNewNote } from '../shell/itemOpening';
import type { CategoryFilter, ShellStore, WorkspaceTab } from '../shell/shellStore';
import { openCategoryImportPicker } from './fileImport';

export function showWorkspaceTab(store: ShellStore, workspaceTab: WorkspaceTab): void {
  store.update({ workspaceTab });
}

/** A sidebar row: the list, narrowed to the category, comes to the front in the narrow layout. */
export function selectCategory(store: ShellStore, categoryFilter: CategoryFilter): void {
  store.update({ categoryFilter, workspaceTab: 'vault' });
}

/** A quick-filter pill narrows the list and changes nothing else. */
export function chooseQuickFilter(store: ShellStore, categoryFilter: CategoryFilter): void {
  store.update({ categoryFilter });
}

/**
 * A sidebar "+": first the category and the list pane, then what adds to that category (for files
 * and images, `openPicker` opens the category's file picker).
 */
export function addToCategory(
  store: ShellStore,
  category: Exclude<CategoryFilter, 'All'>,
  openPicker: () => void,
): void {
  selectCategory(store, category);
  if (category === 'Credential') startNewCredential(store);
  else if (category === 'Text') startNewNote(store);
  else openCategoryImportPicker(store, category, openPicker);
}

export function setSearchText(store: ShellStore, searchText: string): void {
  store.update({ searchText });
}
