import { describe, expect, it } from 'vitest';
import { creationTime, makeItemId } from './itemIds';

describe('makeItemId', () => {
  it.each([
    ['a typical fraction', 0.123456789, /^tavrin-[0-9a-z]{9}$/],
    ['a short expansion keeps fewer digits', 0.5, /^tavrin-i$/],
    ['zero gives the bare prefix', 0, /^tavrin-$/],
  ])('%s', (_case, r, form) => {
    expect(makeItemId(() => r)).toMatch(form);
  });

  it('uses the ordinary random source by default', () => {
    const ids = new Set(Array.from({ length: 200 }, () => makeItemId()));
    expect(ids.size).toBe(200);
    for (const id of ids) expect(id).toMatch(/^tavrin-[0-9a-z]{1,9}$/);
  });
});

describe('creationTime', () => {
  it('is now, or a millisecond after the last one when the clock has not moved on or went back', () => {
    const at = Date.parse('2026-03-01T10:00:00.000Z');
    expect([at, at, at, at + 1, at + 10, at + 5].map(creationTime)).toEqual([
      '2026-03-01T10:00:00.000Z',
      '2026-03-01T10:00:00.001Z',
      '2026-03-01T10:00:00.002Z',
      '2026-03-01T10:00:00.003Z',
      '2026-03-01T10:00:00.010Z',
      '2026-03-01T10:00:00.011Z',
    ]);
  });
});
