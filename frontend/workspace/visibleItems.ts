import type { CategoryFilter, SortKey } from '../shell/shellStore';
import type { VaultItem } from '../storage/records';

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
  defaultCollator ??= defaultCollation();
  return defaultCollator;
}

type CollatorMaker = (locales?: string | string[]) => Intl.Collator;

/**
 * The collation of the user's default locale, with one exception. Under a C or POSIX locale
 * (minimal installs, containers) the engine resolves the default to the POSIX variant, whose
 * order is the code points' ("Zeta" before "alpha"), which nobody chooses for a list of names:
 * there the root collation of the Unicode Collation Algorithm stands in. "en" has no tailoring
 * of its own, so an engine that does not know the root locale by name gives the same order.
 */
export function defaultCollation(
  makeCollator: CollatorMaker = (locales) => new Intl.Collator(locales),
): Intl.Collator {
  const collator = makeCollator();
  if (!isPosixLocale(collator.resolvedOptions().locale)) return collator;
  return makeCollator(['und', 'en']);
}

/** True for a language tag of the POSIX variant: "en-US-u-va-posix" (ICU's), or "en-US-posix". */
export function isPosixLocale(tag: string): boolean {
  const lower = tag.toLowerCase();
  const [base, ...extensions] = lower.split(/-(?=[a-z0-9]-)/);
  if (base.split('-').includes('posix')) return true;
  const unicode = extensions.find((extension) => extension.startsWith('u-'));
  return unicode !== undefined && /(?:^|-)va-posix(?:-|$)/.test(unicode);
}

/**
 * The items the list shows: names that contain the search text (both lower-cased by the
 * locale-independent Unicode mapping), of the chosen category, in the chosen order. The sort is
 * stable and a descending key swaps the comparison instead of reversing the result, so items
 * that compare equal keep their item-list order under both keys of a pair.
 *
 * The order does not depend on the search, so the whole list is sorted once per list, key and
 * collation and each keystroke only filters that order: filtering a stably sorted list gives
 * exactly the stable sort of the filtered items.
 */
export function computeVisibleItems<T extends ListedItem>(
  itemList: readonly T[],
  { searchText, categoryFilter, sortKey }: VisibleItemsQuery,
  collator: Intl.Collator = userCollator(),
): T[] {
  const needle = searchText.toLowerCase();
  return sortedList(itemList, sortKey, collator).filter(
    (item) =>
      (categoryFilter === 'All' || item.category === categoryFilter) &&
      (needle === '' || lowerCaseName(item).includes(needle)),
  );
}

// The lists the shell holds are never changed in place (every change makes a new list), so an
// order remembered for a list object stays right for as long as that object lives.
const sortedLists = new WeakMap<readonly ListedItem[], Map<string, readonly ListedItem[]>>();
const collatorIds = new WeakMap<Intl.Collator, number>();
let nextCollatorId = 0;

function sortedList<T extends ListedItem>(
  itemList: readonly T[],
  sortKey: SortKey,
  collator: Intl.Collator,
): readonly T[] {
  let byKey = sortedLists.get(itemList);
  if (!byKey) {
    byKey = new Map();
    sortedLists.set(itemList, byKey);
  }
  let collatorId = collatorIds.get(collator);
  if (collatorId === undefined) collatorIds.set(collator, (collatorId = nextCollatorId++));
  const cacheKey = sortKey.startsWith('alpha') ? `${sortKey}:${collatorId}` : sortKey;
  let sorted = byKey.get(cacheKey) as readonly T[] | undefined;
  if (!sorted) {
    sorted = sortItems(itemList, sortKey, collator);
    byKey.set(cacheKey, sorted);
  }
  return sorted;
}

// keyed by the item, and checked against its name, so a renamed copy is never matched by the old name
const lowerCaseNames = new WeakMap<ListedItem, { name: string; lower: string }>();

function lowerCaseName(item: ListedItem): string {
  const known = lowerCaseNames.get(item);
  if (known && known.name === item.name) return known.lower;
  const lower = item.name.toLowerCase();
  lowerCaseNames.set(item, { name: item.name, lower });
  return lower;
}

function sortItems<T extends ListedItem>(
  itemList: readonly T[],
  sortKey: SortKey,
  collator: Intl.Collator,
): T[] {
  if (sortKey === 'alpha-asc' || sortKey === 'alpha-desc') {
    const sign = sortKey === 'alpha-asc' ? 1 : -1;
    return [...itemList].sort((a, b) => sign * collator.compare(a.name, b.name));
  }
  // the instants are read once per item, not once per comparison
  const instants = new Map<T, number>();
  for (const item of itemList) instants.set(item, instantOf(item.createdAt));
  const sign = sortKey === 'newest' ? -1 : 1;
  return [...itemList].sort((a, b) => sign * compareInstants(instants.get(a)!, instants.get(b)!));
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
