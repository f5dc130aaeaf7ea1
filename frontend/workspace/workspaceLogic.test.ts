import { describe, expect, it } from 'vitest';
import { chooseCardIcon } from './cardIcon';
import { countCategories, totalStoredBytes } from './categoryTable';
import { computeHealthScore, passcodeHint } from './healthScore';
import type { VaultItem } from '../storage/records';

describe('computeHealthScore', () => {
  it.each([
    {
      passcode: 'short',
      items: 0,
      score: 80,
      hint: '• Strengthen passcode (12+ chars) for +15% score.',
    },
    {
      passcode: 'short',
      items: 3,
      score: 90,
      hint: '• Strengthen passcode (12+ chars) for +15% score.',
    },
    {
      passcode: '12345678901',
      items: 1,
      score: 90,
      hint: '• Strengthen passcode (12+ chars) for +15% score.',
    },
    {
      passcode: '123456789012',
      items: 0,
      score: 90,
      hint: '✓ Premium master passcode complexity.',
    },
    {
      passcode: '123456789012',
      items: 1,
      score: 100,
      hint: '✓ Premium master passcode complexity.',
    },
    // six characters outside the Basic Multilingual Plane are twelve code units
    { passcode: '🔑🔒🛡🧱🪪🗝', items: 0, score: 90, hint: '✓ Premium master passcode complexity.' },
  ])('"$passcode" with $items items scores $score', ({ passcode, items, score, hint }) => {
    expect(computeHealthScore(passcode.length, items)).toBe(score);
    expect(passcodeHint(passcode.length)).toBe(hint);
  });

  it('takes six characters outside the BMP for the twelve code units they are', () => {
    expect([...'🔑🔒🛡🧱🪪🗝']).toHaveLength(6);
  });
});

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

describe('chooseCardIcon', () => {
  it.each([
    { category: 'Credential', mimeType: 'application/json', icon: 'key' },
    { category: 'Text', mimeType: 'text/plain', icon: 'text' },
    { category: 'Image', mimeType: 'application/pdf', icon: 'picture' },
    { category: 'File', mimeType: 'image/png', icon: 'picture' },
    { category: 'Image', mimeType: 'video/mp4', icon: 'video' },
    { category: 'File', mimeType: 'application/pdf', icon: 'file' },
    { category: 'Text', mimeType: undefined, icon: 'text' },
    { category: 'Video', mimeType: undefined, icon: 'file' },
  ] as const)('$category of type $mimeType shows $icon', ({ category, mimeType, icon }) => {
    expect(chooseCardIcon({ category, mimeType })).toBe(icon);
  });
});
