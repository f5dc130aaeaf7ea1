import { describe, expect, it } from 'vitest';
import { buttonKey, buttonPress, itemKey, type MenuKeyPress, type MenuStep } from './menuKeys';

const press = (key: string, modifier?: 'altKey' | 'ctrlKey' | 'metaKey'): MenuKeyPress => ({
  key,
  altKey: modifier === 'altKey',
  ctrlKey: modifier === 'ctrlKey',
  metaKey: modifier === 'metaKey',
});

const ALL = [true, true, true];
/** the sealed backup's item while a backup runs */
const FIRST_OFF = [false, true, true];
const MIDDLE_OFF = [true, false, true];
const NONE = [false, false, false];

const opened = (focus: MenuStep['focus'], consumed = true): MenuStep => ({
  open: true,
  focus,
  consumed,
});
const backOnButton: MenuStep = { open: false, focus: 'button', consumed: true };

describe('keys on the menu button', () => {
  it.each([
    ['Enter', false, ALL, opened(0)],
    [' ', false, ALL, opened(0)],
    ['ArrowDown', false, ALL, opened(0)],
    ['ArrowUp', false, ALL, opened(2)],
    // the first or last item that can take the focus
    ['Enter', false, FIRST_OFF, opened(1)],
    ['ArrowUp', false, [true, true, false], opened(1)],
    // with nothing to focus the menu itself holds the focus, so Escape still closes it
    ['ArrowDown', false, NONE, opened('menu')],
    ['Escape', true, ALL, backOnButton],
    ['Escape', false, ALL, null],
    ['Tab', false, ALL, null],
    ['a', false, ALL, null],
  ] as const)('%j (open: %s, enabled: %j)', (key, open, enabled, step) => {
    expect(buttonKey(press(key), open, enabled)).toEqual(step);
  });

  it.each(['altKey', 'ctrlKey', 'metaKey'] as const)(
    'leaves a key held with %s to the browser',
    (modifier) => {
      expect(buttonKey(press('ArrowDown', modifier), false, ALL)).toBeNull();
      expect(buttonKey(press('Enter', modifier), false, ALL)).toBeNull();
    },
  );

  it('a pointer press opens on the first enabled item and closes an open menu, clicks untouched', () => {
    expect(buttonPress(false, FIRST_OFF)).toEqual(opened(1, false));
    expect(buttonPress(true, ALL)).toEqual(backOnButton);
  });
});

describe('keys in the open menu', () => {
  it.each([
    // from, key, enabled, where the focus goes
    [0, 'ArrowDown', ALL, 1],
    [2, 'ArrowDown', ALL, 0],
    [1, 'ArrowUp', ALL, 0],
    [0, 'ArrowUp', ALL, 2],
    [1, 'Home', ALL, 0],
    [0, 'End', ALL, 2],
    // a disabled item is passed over, whichever way and at either end
    [0, 'ArrowDown', MIDDLE_OFF, 2],
    [2, 'ArrowUp', MIDDLE_OFF, 0],
    [2, 'ArrowDown', FIRST_OFF, 1],
    [1, 'ArrowUp', FIRST_OFF, 2],
    [2, 'Home', FIRST_OFF, 1],
    [0, 'End', [true, true, false], 1],
    // the only enabled item keeps the focus
    [1, 'ArrowDown', [false, true, false], 1],
    // from the menu itself (nothing had the focus) to the ends
    [-1, 'ArrowDown', ALL, 0],
    [-1, 'ArrowUp', ALL, 2],
    [-1, 'ArrowDown', NONE, 'menu'],
  ] as const)('from %s, %j with %j goes to %s', (from, key, enabled, focus) => {
    expect(itemKey(press(key), from, enabled)).toEqual(opened(focus));
  });

  it('Escape closes the menu and gives the focus back to the button', () => {
    expect(itemKey(press('Escape'), 1, ALL)).toEqual(backOnButton);
  });

  it('Tab closes the menu and lets the browser move the focus on', () => {
    expect(itemKey(press('Tab'), 1, ALL)).toEqual({ open: false, focus: null, consumed: false });
  });

  it.each(['Enter', ' ', 'a', 'PageDown'])('leaves %j to the item', (key) => {
    expect(itemKey(press(key), 0, ALL)).toBeNull();
  });

  it('leaves a key held with a modifier to the browser', () => {
    expect(itemKey(press('ArrowDown', 'altKey'), 0, ALL)).toBeNull();
    expect(itemKey(press('Home', 'ctrlKey'), 1, ALL)).toBeNull();
  });
});
