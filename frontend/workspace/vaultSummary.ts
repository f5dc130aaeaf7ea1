// What the sidebar, the quick filters and the dashboard sum up of the vault's list: the category
// entries with their labels, the items in each, and the bytes stored.

import type { CategoryFilter } from '../shell/shellStore';
import type { VaultItem } from '../storage/records';

export interface CategoryEntry {
  id: CategoryFilter;
  sidebarLabel: string;
  quickFilterLabel: string;
}

/** The sidebar's navigation and the narrow layout's quick filters, in this order. */
export const CATEGORY_ENTRIES: readonly CategoryEntry[] = [
  { id: 'All', sidebarLabel: 'All Secure Blobs', quickFilterLabel: 'All' },
  { id: 'Credential', sidebarLabel: 'Passwords / Logins', quickFilterLabel: 'Passwords' },
  { id: 'Text', sidebarLabel: 'Notes & Logs', quickFilterLabel: 'Notes' },
  { id: 'File', sidebarLabel: 'Sensitive Files', quickFilterLabel: 'Files' },
  { id: 'Image', sidebarLabel: 'Encrypted Images', quickFilterLabel: 'Images' },
];

export type CategoryCounts = Record<CategoryFilter, number>;

/** Items per entry over the whole list (the search text plays no part); "All" is the list's length. */
export function countCategories(itemList: readonly Pick<VaultItem, 'category'>[]): CategoryCounts {
  const counts: CategoryCounts = {
    All: itemList.length,
    Credential: 0,
    Text: 0,
    File: 0,
    Image: 0,
  };
  // only the four entry categories count; "All" is no category an item can have
  for (const { category } of itemList) {
    if (Object.hasOwn(counts, category) && (category as string) !== 'All')
      counts[category as CategoryFilter] += 1;
  }
  return counts;
}

/** The sum of the items' sizes; an item without a usable size counts 0. */
export function totalStoredBytes(itemList: readonly Pick<VaultItem, 'size'>[]): number {
  let total = 0;
  for (const { size } of itemList) if (Number.isFinite(size) && size > 0) total += size;
  return total;
}
