import type { CategoryFilter, ShellStore } from '../shell/shellStore';
import { CATEGORY_ENTRIES, type CategoryCounts } from './vaultSummary';
import { CATEGORY_ICONS } from './categoryIcons';
import { chooseQuickFilter } from './workspaceNavigation';

interface QuickFilterRowProps {
  store: ShellStore;
  categoryFilter: CategoryFilter;
  counts: CategoryCounts;
}

/** The narrow layout's category pills; it stays at the top of the item pane while that scrolls. */
export function QuickFilterRow({ store, categoryFilter, counts }: QuickFilterRowProps) {
  return (
    <div
      role="group"
      aria-label="Quick filters"
      class="no-scrollbar sticky top-0 z-20 flex shrink-0 gap-2 overflow-x-auto border-b bg-panel/70 px-4 py-2.5 backdrop-blur md:hidden"
    >
      {CATEGORY_ENTRIES.map((entry) => {
        const Icon = CATEGORY_ICONS[entry.id];
        const current = entry.id === categoryFilter;
        const look = current
          ? 'border-accent bg-line font-bold text-accent'
          : 'border-line bg-inset text-text-muted hover:text-text-body';
        return (
          <button
            key={entry.id}
            id={`btn-mobile-quick-filter-${entry.id}`}
            type="button"
            aria-pressed={current}
            class={`flex shrink-0 items-center gap-1.5 rounded-full border px-3 py-1 font-mono text-2xs whitespace-nowrap transition-ui ${look}`}
            onClick={() => chooseQuickFilter(store, entry.id)}
          >
            <Icon size={12} aria-hidden="true" />
            {entry.quickFilterLabel} ({counts[entry.id]})
          </button>
        );
      })}
    </div>
  );
}
