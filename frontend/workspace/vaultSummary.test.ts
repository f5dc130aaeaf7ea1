import { describe, expect, it } from 'vitest';
import type { VaultItem } from '../storage/records';
import { countCategories, totalStoredBytes } from './vaultSummary';

describe('category counts and stored size', () => {
  const items = [
    { category: 'Credential', size: 100 },
    { category: 'Image', size: 156 },
    { category: 'Image', size: undefined },
    { category: 'Video', size: 0 },
    { category: 'toString', size: 0 },
  ] as unknown as VaultItem[];

  it('counts every item under All and each under its own category only', () => {
    expect(countCategories(items)).toEqual({ All: 5, Credential: 1, Text: 0, File: 0, Image: 2 });
  });

  it('adds the sizes, an item without one counting 0', () => {
    expect(totalStoredBytes(items)).toBe(256);
  });
});
