import { ChevronDown, FileText, Key, Search } from 'lucide-preact';
import { startNewCredential, startNewNote } from '../shell/itemOpening';
import type { ShellStore, SortKey } from '../shell/shellStore';
import { setSearchText } from './workspaceNavigation';

const SORT_CHOICES: readonly { value: SortKey; text: string }[] = [
  { value: 'newest', text: 'Sort: Newest' },
  { value: 'oldest', text: 'Sort: Oldest' },
  { value: 'alpha-asc', text: 'Sort: A-Z (Alphabetical)' },
  { value: 'alpha-desc', text: 'Sort: Z-A (Alphabetical)' },
];

const ADD_BUTTON =
  'flex flex-1 items-center justify-center gap-1.5 rounded-lg border border-accent/40 bg-line px-3 py-2 font-mono text-xs font-bold text-accent shadow-glow-sm transition-ui hover:bg-accent hover:text-page sm:flex-none';

interface ItemToolbarProps {
  store: ShellStore;
  searchText: string;
  sortKey: SortKey;
}

export function ItemToolbar({ store, searchText, sortKey }: ItemToolbarProps) {
  return (
    // From 640 px one row; when the main column is too narrow for it, the buttons wrap below and
    // keep to the right.
    <div class="flex flex-col gap-3 sm:flex-row sm:flex-wrap sm:items-center sm:justify-between">
      <div class="flex w-full max-w-lg min-w-0 flex-col gap-3 sm:flex-1 sm:basis-80 sm:flex-row">
        <label class="relative block min-w-0 flex-1 sm:min-w-48">
          <span class="sr-only">Search items by name</span>
          <Search
            size={15}
            class="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-text-muted"
            aria-hidden="true"
          />
          <input
            id="input-workspace-search"
            type="text"
            autocomplete="off"
            spellcheck={false}
            placeholder="Query secure directory indexing..."
            class="cyber-input w-full py-2 pr-3 pl-9 text-sm"
            value={searchText}
            onInput={(event) => setSearchText(store, event.currentTarget.value)}
          />
        </label>
        <label class="relative block">
          <span class="sr-only">Sort order</span>
          {/* Drawn by the page, not the engine: WebKitGTK paints a native select in its own light
              grey whatever its colours say. The open list stays the engine's. */}
          <select
            id="select-workspace-sort"
            class="peer cyber-input w-full cursor-pointer appearance-none py-2 pr-9 pl-3 font-mono text-xs sm:w-auto"
            value={sortKey}
            onChange={(event) => store.update({ sortKey: event.currentTarget.value as SortKey })}
          >
            {SORT_CHOICES.map(({ value, text }) => (
              <option key={value} value={value}>
                {text}
              </option>
            ))}
          </select>
          <ChevronDown
            size={14}
            class="pointer-events-none absolute top-1/2 right-3 -translate-y-1/2 text-text-muted transition-ui peer-focus:text-accent"
            aria-hidden="true"
          />
        </label>
      </div>
      <div class="flex gap-3 sm:ml-auto">
        <button
          id="btn-add-credential"
          type="button"
          class={ADD_BUTTON}
          onClick={() => startNewCredential(store)}
        >
          <Key size={14} aria-hidden="true" />+ CREDENTIAL
        </button>
        <button
          id="btn-add-text-note"
          type="button"
          class={ADD_BUTTON}
          onClick={() => startNewNote(store)}
        >
          <FileText size={14} aria-hidden="true" />+ NOTE
        </button>
      </div>
    </div>
  );
}
