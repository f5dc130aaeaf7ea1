// A menu button's keys and focus, outside any component: what opens and closes the menu and
// where the focus goes, as assistive technology expects of a menu button, so every menu of the
// page answers the same keys and the rules are tested without a DOM.

/** Where the focus goes: an item by its index, the menu button, or the menu itself. */
export type MenuFocus = number | 'button' | 'menu';

/** What a press or a key does to the menu. */
export interface MenuStep {
  open: boolean;
  /** null leaves the focus where the browser puts it (Tab moves on by itself) */
  focus: MenuFocus | null;
  /** the browser's own action for the key (a scroll, a click, a space typed) must not happen */
  consumed: boolean;
}

/** The parts of a key press the menu reads; a KeyboardEvent is one. */
export interface MenuKeyPress {
  key: string;
  altKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
}

/**
 * The enabled item met first from `from` on, moving by `step` (1 or -1) and wrapping round;
 * a disabled item cannot take the focus, so the keys pass over it. -1 when none is enabled.
 */
function enabledFrom(enabled: readonly boolean[], from: number, step: 1 | -1): number {
  const count = enabled.length;
  for (let moved = 0; moved < count; moved += 1) {
    const index = (((from + step * moved) % count) + count) % count;
    if (enabled[index]) return index;
  }
  return -1;
}

/** The menu opened on its first (or last) enabled item; on the menu itself when none is. */
function openedAt(enabled: readonly boolean[], last: boolean, consumed: boolean): MenuStep {
  const index = last ? enabledFrom(enabled, enabled.length - 1, -1) : enabledFrom(enabled, 0, 1);
  return { open: true, focus: index === -1 ? 'menu' : index, consumed };
}

const CLOSED_ON_BUTTON: MenuStep = { open: false, focus: 'button', consumed: true };

/**
 * A click (or tap) of the menu button: it opens the menu on its first item, or closes it. The
 * keys that click a button are taken by buttonKey first, so this is the pointer's press.
 */
export function buttonPress(open: boolean, enabled: readonly boolean[]): MenuStep {
  return open ? CLOSED_ON_BUTTON : openedAt(enabled, false, false);
}

/**
 * A key pressed on the menu button: Enter, Space and Down open the menu on its first item, Up
 * on its last; Escape closes an open menu. Null for any other key, and for a key held with a
 * modifier, which belongs to the browser or the desktop.
 */
export function buttonKey(
  press: MenuKeyPress,
  open: boolean,
  enabled: readonly boolean[],
): MenuStep | null {
  if (press.altKey || press.ctrlKey || press.metaKey) return null;
  switch (press.key) {
    case 'Enter':
    case ' ':
    case 'ArrowDown':
      return openedAt(enabled, false, true);
    case 'ArrowUp':
      return openedAt(enabled, true, true);
    case 'Escape':
      return open ? CLOSED_ON_BUTTON : null;
    default:
      return null;
  }
}

/**
 * A key pressed in the open menu, on the item at `index` (-1 on the menu itself): Down and Up
 * move to the next or previous enabled item, round the ends, Home and End to the first and last;
 * Escape closes the menu and gives the focus back to its button; Tab closes it and lets the focus
 * move on as it would. Enter and Space are the item's own: they click it.
 */
export function itemKey(
  press: MenuKeyPress,
  index: number,
  enabled: readonly boolean[],
): MenuStep | null {
  if (press.key === 'Tab') return { open: false, focus: null, consumed: false };
  if (press.altKey || press.ctrlKey || press.metaKey) return null;
  const moveTo = (target: number): MenuStep => ({
    open: true,
    focus: target === -1 ? 'menu' : target,
    consumed: true,
  });
  const last = enabled.length - 1;
  switch (press.key) {
    case 'ArrowDown':
      return moveTo(enabledFrom(enabled, index + 1, 1));
    case 'ArrowUp':
      return moveTo(enabledFrom(enabled, index === -1 ? last : index - 1, -1));
    case 'Home':
      return moveTo(enabledFrom(enabled, 0, 1));
    case 'End':
      return moveTo(enabledFrom(enabled, last, -1));
    case 'Escape':
      return CLOSED_ON_BUTTON;
    default:
      return null;
  }
}

/** A chosen item closes the menu and puts the focus back on the button, before its action runs. */
export const CHOSEN: MenuStep = CLOSED_ON_BUTTON;
