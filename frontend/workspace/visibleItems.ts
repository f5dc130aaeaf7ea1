import type { CategoryFilter, SortKey } from '../shell/shellStore';
import type { VaultItem } from '../storage/vaultDatabase';

/** What the list reads of an item; `mimeType` may be missing on records written elsewhere. */
export type ListedItem = Pick<VaultItem, 'id' | 'name' | 'category' | 'createdAt'> & {
  mimeType?: string;
};

export interface VisibleItemsQuery {
  searchText: string;
  categoryFilter: CategoryFilter;
  sortKey: SortKey;
}

// One collator for the user's default locale; building one per keystroke would cost more
// than the whole comparison of a large vault.
let defaultCollator: Intl.Collator | undefined;

function userCollator(): Intl.Collator {
  defaultCollator ??= new Intl.Collator();
  return defaultCollator;
}

/**
 * The items the list shows: names that contain the search text (both lower-cased by the
 * locale-independent Unicode mapping), of the chosen category, in the chosen order. The sort is
 * stable and a descending key swaps the comparison instead of reversing the result, so items
 * that compare equal keep their item-list order under both keys of a pair.
 */
export function computeVisibleItems<T extends ListedItem>(
  itemList: readonly T[],
  { searchText, categoryFilter, sortKey }: VisibleItemsQuery,
  collator: Intl.Collator = userCollator(),
): T[] {
  const needle = searchText.toLowerCase();
  const kept = itemList.filter(
    (item) =>
      (categoryFilter === 'All' || item.category === categoryFilter) &&
      (needle === '' || item.name.toLowerCase().includes(needle)),
  );

  if (sortKey === 'alpha-asc' || sortKey === 'alpha-desc') {
    const sign = sortKey === 'alpha-asc' ? 1 : -1;
    return kept.sort((a, b) => sign * collator.compare(a.name, b.name));
  }

  // the instants are read once per item, not once per comparison
  const instants = new Map<T, number>();
  for (const item of kept) instants.set(item, instantOf(item.createdAt));
  const sign = sortKey === 'newest' ? -1 : 1;
  return kept.sort((a, b) => sign * compareInstants(instants.get(a)!, instants.get(b)!));
}

function instantOf(createdAt: string): number {
  return new Date(createdAt).getTime();
}

/** An unreadable time stamp sorts as the oldest, rather than making the order depend on the engine. */
function compareInstants(a: number, b: number): number {
  const left = Number.isNaN(a) ? -Infinity : a;
  const right = Number.isNaN(b) ? -Infinity : b;
  return left === right ? 0 : left < right ? -1 : 1;
}
