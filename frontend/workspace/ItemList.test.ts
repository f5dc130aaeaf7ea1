import { describe, expect, it } from 'vitest';
import { firstCardCount } from './ItemList';

describe('firstCardCount', () => {
  // two window heights of rows (160 px each), at the grid's columns for the width
  it.each([
    { size: '800 x 600, the window as first opened', width: 800, height: 600, cards: 16 },
    { size: 'a phone-narrow window', width: 400, height: 700, cards: 9 },
    { size: 'just under the three-column width', width: 1023, height: 800, cards: 20 },
    { size: 'three columns', width: 1024, height: 800, cards: 30 },
    { size: 'a full HD screen', width: 1920, height: 1080, cards: 56 },
    { size: 'a window with no height yet', width: 800, height: 0, cards: 2 },
  ])('$size: $cards', ({ width, height, cards }) => {
    expect(firstCardCount(width, height)).toBe(cards);
  });
});
