import { describe, expect, it } from 'vitest';
import { shownDate } from './shownDate';

describe('shownDate', () => {
  // the shared formatter must show exactly what each card showed with toLocaleDateString()
  it.each([
    '2026-12-17T10:00:00.000Z',
    '1999-01-01T00:00:00Z',
    '2026-02-28T23:59:59.999+14:00',
    '2038-01-19T03:14:08Z',
    '0001-01-01T00:00:00Z',
    'not a date',
    '',
  ])('%j', (iso) => {
    expect(shownDate(iso)).toBe(new Date(iso).toLocaleDateString());
  });
});
