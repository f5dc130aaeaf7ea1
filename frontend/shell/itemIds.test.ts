import { describe, expect, it } from 'vitest';
import { makeItemId } from './itemIds';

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
