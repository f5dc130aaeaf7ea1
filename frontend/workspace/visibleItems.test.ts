import { describe, expect, it } from 'vitest';
import type { CategoryFilter, SortKey } from '../shell/shellStore';
import {
  computeVisibleItems,
  defaultCollation,
  isPosixLocale,
  type ListedItem,
} from './visibleItems';

const english = new Intl.Collator('en');

function listed(id: string, name: string, changes: Partial<ListedItem> = {}): ListedItem {
  return { id, name, category: 'File', createdAt: '2024-05-02T11:00:00.000Z', ...changes };
}

const ids = (items: ListedItem[]) => items.map((item) => item.id);

function visible(
  items: ListedItem[],
  searchText = '',
  categoryFilter: CategoryFilter = 'All',
  sortKey: SortKey = 'newest',
) {
  return ids(computeVisibleItems(items, { searchText, categoryFilter, sortKey }, english));
}

describe('computeVisibleItems: search and filter', () => {
  const items = [
    listed('a', 'my passwords.txt'),
    listed('b', 'passwords'),
    listed('c', 'Cat.PNG', { category: 'Image' }),
    listed('d', 'concatenate.pdf'),
    listed('e', 'scatter', { category: 'Image' }),
    listed('f', 'İstanbul.jpg', { category: 'Image' }),
    listed('g', 'ΣΟΦΙΑ', { category: 'Text' }),
  ];

  it.each([
    {
      what: 'upper-case search finds lower-case names',
      search: 'PASS',
      filter: 'All',
      expected: ['a', 'b'],
    },
    { what: 'a blank counts like any character', search: 'pass ', filter: 'All', expected: [] },
    { what: 'a blank inside the name matches', search: 'my pass', filter: 'All', expected: ['a'] },
    { what: 'filter and search together', search: 'cat', filter: 'Image', expected: ['c', 'e'] },
    { what: 'filter alone', search: '', filter: 'Text', expected: ['g'] },
    { what: 'the category is not searched', search: 'image', filter: 'All', expected: [] },
    { what: 'contiguous substring only', search: 'pwd', filter: 'All', expected: [] },
    {
      what: 'Unicode default lower-casing (dotted capital I)',
      search: 'i̇stanbul',
      filter: 'All',
      expected: ['f'],
    },
    { what: 'Greek capitals', search: 'σοφια', filter: 'All', expected: ['g'] },
    { what: 'nothing matches', search: 'zzz', filter: 'All', expected: [] },
  ] as const)('$what', ({ search, filter, expected }) => {
    expect(visible(items, search, filter, 'oldest').sort()).toEqual([...expected].sort());
  });

  it('never reorders or narrows the list it is given', () => {
    const before = ids(items);
    visible(items, 'cat', 'Image', 'alpha-desc');
    expect(ids(items)).toEqual(before);
  });
});

describe('computeVisibleItems: sort', () => {
  const t = (minute: number) => `2024-05-02T11:${String(minute).padStart(2, '0')}:00.000Z`;

  it.each([
    {
      what: 'newest first, ties in list order',
      key: 'newest',
      items: [
        listed('1', 'x', { createdAt: t(1) }),
        listed('2', 'y', { createdAt: t(5) }),
        listed('3', 'z', { createdAt: t(1) }),
      ],
      expected: ['2', '1', '3'],
    },
    {
      what: 'oldest first, ties in list order',
      key: 'oldest',
      items: [
        listed('1', 'x', { createdAt: t(1) }),
        listed('2', 'y', { createdAt: t(5) }),
        listed('3', 'z', { createdAt: t(1) }),
      ],
      expected: ['1', '3', '2'],
    },
    {
      what: 'the instant decides, not the text (offsets and UTC)',
      key: 'newest',
      items: [
        listed('1', 'x', { createdAt: '2024-05-02T12:00:00.000+02:00' }),
        listed('2', 'y', { createdAt: '2024-05-02T11:00:00.000Z' }),
      ],
      expected: ['2', '1'],
    },
    {
      what: 'digits compared one by one: file10 before file2',
      key: 'alpha-asc',
      items: [listed('1', 'file2'), listed('2', 'file10')],
      expected: ['2', '1'],
    },
    {
      what: 'base letters first, then accents, then case',
      key: 'alpha-asc',
      items: [listed('1', 'b'), listed('2', 'A'), listed('3', 'á'), listed('4', 'a')],
      expected: ['4', '2', '3', '1'],
    },
    {
      what: 'descending swaps the comparison',
      key: 'alpha-desc',
      items: [listed('1', 'apple'), listed('2', 'Zebra'), listed('3', 'mango')],
      expected: ['2', '3', '1'],
    },
    {
      what: 'equal names keep list order ascending',
      key: 'alpha-asc',
      items: [listed('1', 'same'), listed('2', 'other'), listed('3', 'same')],
      expected: ['2', '1', '3'],
    },
    {
      what: 'equal names keep list order descending too',
      key: 'alpha-desc',
      items: [listed('1', 'same'), listed('2', 'other'), listed('3', 'same')],
      expected: ['1', '3', '2'],
    },
  ] as const)('$what', ({ key, items, expected }) => {
    expect(visible([...items], '', 'All', key)).toEqual(expected);
  });

  it('answers each list, key and locale afresh when they are asked in turn', () => {
    const items = [listed('1', 'b', { createdAt: t(2) }), listed('2', 'a', { createdAt: t(1) })];
    expect(visible(items, '', 'All', 'alpha-asc')).toEqual(['2', '1']);
    expect(visible(items, '', 'All', 'newest')).toEqual(['1', '2']);
    expect(visible(items, 'b', 'All', 'alpha-asc')).toEqual(['1']);
    const longer = [...items, listed('3', 'aa', { createdAt: t(3) })];
    expect(visible(longer, '', 'All', 'alpha-asc')).toEqual(['2', '3', '1']);
    expect(visible(longer, '', 'All', 'alpha-desc')).toEqual(['1', '3', '2']);
    const renamed = [{ ...items[0] }, items[1]];
    renamed[0].name = 'zz';
    expect(visible(renamed, 'b', 'All', 'newest')).toEqual([]);
  });

  it('follows the given locale: Swedish puts ä after z, German beside a', () => {
    const items = [listed('1', 'ära'), listed('2', 'zebra'), listed('3', 'apa')];
    const order = (locale: string) =>
      ids(
        computeVisibleItems(
          items,
          { searchText: '', categoryFilter: 'All', sortKey: 'alpha-asc' },
          new Intl.Collator(locale),
        ),
      );
    expect(order('sv')).toEqual(['3', '2', '1']);
    expect(order('de')).toEqual(['3', '1', '2']);
  });
});

describe('defaultCollation', () => {
  it.each([
    { tag: 'en-US-u-va-posix', posix: true },
    { tag: 'en-US-POSIX', posix: true },
    { tag: 'de-DE-u-co-phonebk-va-posix', posix: true },
    { tag: 'en-US-u-va-posix-x-private', posix: true },
    { tag: 'en-US', posix: false },
    { tag: 'sv-SE', posix: false },
    { tag: 'und', posix: false },
    { tag: 'en-US-u-co-posixish', posix: false },
    { tag: 'en-US-x-va-posix', posix: false },
  ])('$tag is the POSIX variant: $posix', ({ tag, posix }) => {
    expect(isPosixLocale(tag)).toBe(posix);
  });

  /** An engine whose default locale resolves to `defaultTag`, comparing by code point there. */
  function engine(defaultTag: string) {
    const asked: (string | string[] | undefined)[] = [];
    const make = (locales?: string | string[]) => {
      asked.push(locales);
      if (locales !== undefined) return new Intl.Collator(locales);
      return {
        compare: (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0),
        resolvedOptions: () => ({
          ...new Intl.Collator('en').resolvedOptions(),
          locale: defaultTag,
        }),
      } as Intl.Collator;
    };
    return { make, asked };
  }

  const names = [listed('1', 'Zeta'), listed('2', 'beta'), listed('3', 'alpha')];
  const sortedNames = (collator: Intl.Collator) =>
    computeVisibleItems(
      names,
      { searchText: '', categoryFilter: 'All', sortKey: 'alpha-asc' },
      collator,
    ).map((item) => item.name);

  it('sorts by the root collation where the default locale is the POSIX one', () => {
    const { make, asked } = engine('en-US-u-va-posix');
    expect(sortedNames(defaultCollation(make))).toEqual(['alpha', 'beta', 'Zeta']);
    expect(asked).toEqual([undefined, ['und', 'en']]);
  });

  it("keeps the user's own collation in every other locale", () => {
    const { make, asked } = engine('en-US');
    const collator = defaultCollation(make);
    expect(asked).toEqual([undefined]);
    // the engine's own order stands, even where it differs from the root's
    expect(sortedNames(collator)).toEqual(['Zeta', 'alpha', 'beta']);
  });
});
