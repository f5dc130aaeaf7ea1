import { cleanup, fireEvent, render } from '@testing-library/preact';
import { Archive, Key, Upload } from 'lucide-preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MenuButton, type MenuAction } from './MenuButton';

afterEach(cleanup);

function mount({ busy = false } = {}) {
  const chosen = vi.fn<(id: string) => void>();
  const action = (id: string, icon: MenuAction['icon'], extra: Partial<MenuAction> = {}) => ({
    id,
    label: id.toUpperCase(),
    icon,
    onSelect: () => chosen(id),
    ...extra,
  });
  render(
    <div>
      <MenuButton
        buttonId="menu-button"
        menuId="the-menu"
        label="ACTIONS"
        icon={Archive}
        busy={busy}
        actions={[
          action('first', Archive, { busy }),
          action('second', Key),
          action('third', Upload),
        ]}
      />
      <button id="after">after</button>
    </div>,
  );
  const byId = (id: string) => document.getElementById(id);
  const button = byId('menu-button')!;
  const focused = () => document.activeElement?.id;
  const key = (key: string) => fireEvent.keyDown(document.activeElement!, { key });
  return { chosen, byId, button, focused, key };
}

describe('the menu button', () => {
  it('names its menu and is closed at first, with no items in the page', () => {
    const { button, byId } = mount();
    expect(button.getAttribute('aria-haspopup')).toBe('menu');
    expect(button.getAttribute('aria-expanded')).toBe('false');
    expect(button.getAttribute('aria-controls')).toBe('the-menu');
    expect(byId('the-menu')).toBeNull();
    expect(byId('first')).toBeNull();
  });

  it('opens from the keyboard on its first item, moves with the arrows and ends, and Escape returns to the button', async () => {
    const { button, byId, focused, key } = mount();
    button.focus();
    key('ArrowDown');
    await vi.waitFor(() => expect(focused()).toBe('first'));
    const menu = byId('the-menu')!;
    expect(menu.getAttribute('role')).toBe('menu');
    expect(menu.getAttribute('aria-labelledby')).toBe('menu-button');
    expect([...menu.querySelectorAll('[role="menuitem"]')].map((item) => item.id)).toEqual([
      'first',
      'second',
      'third',
    ]);
    expect(button.getAttribute('aria-expanded')).toBe('true');

    const walk: [string, string][] = [
      ['ArrowDown', 'second'],
      ['End', 'third'],
      ['ArrowDown', 'first'],
      ['ArrowUp', 'third'],
      ['Home', 'first'],
    ];
    for (const [pressed, lands] of walk) {
      key(pressed);
      expect(focused(), pressed).toBe(lands);
    }

    key('Escape');
    expect(focused()).toBe('menu-button');
    await vi.waitFor(() => expect(byId('the-menu')).toBeNull());
    expect(button.getAttribute('aria-expanded')).toBe('false');
  });

  it.each(['Enter', ' ', 'ArrowUp'])('%j opens the menu and focuses an item', async (pressed) => {
    const { button, focused, key } = mount();
    button.focus();
    key(pressed);
    await vi.waitFor(() => expect(focused()).toBe(pressed === 'ArrowUp' ? 'third' : 'first'));
  });

  it('a chosen item runs its action once, closes the menu and gives the focus back to the button', async () => {
    const { button, byId, chosen, focused } = mount();
    fireEvent.click(button);
    await vi.waitFor(() => expect(focused()).toBe('first'));
    fireEvent.click(byId('second')!);
    expect(chosen.mock.calls).toEqual([['second']]);
    expect(focused()).toBe('menu-button');
    await vi.waitFor(() => expect(byId('the-menu')).toBeNull());
  });

  it('a busy action is shown, cannot be chosen and is passed over by the keys', async () => {
    const { button, byId, focused, key } = mount({ busy: true });
    expect(button.getAttribute('aria-busy')).toBe('true');
    button.focus();
    key('Enter');
    await vi.waitFor(() => expect(focused()).toBe('second'));
    const busy = byId('first') as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    expect(busy.getAttribute('aria-busy')).toBe('true');
    key('ArrowUp');
    expect(focused()).toBe('third');
    key('ArrowDown');
    expect(focused()).toBe('second');
  });

  it.each([
    ['a press outside', () => fireEvent.pointerDown(document.getElementById('after')!)],
    ['Tab', () => fireEvent.keyDown(document.activeElement!, { key: 'Tab' })],
    [
      'a second click of the button',
      () => fireEvent.click(document.getElementById('menu-button')!),
    ],
  ])('%s closes the menu', async (_, close) => {
    const { button, byId, chosen, focused } = mount();
    fireEvent.click(button);
    await vi.waitFor(() => expect(focused()).toBe('first'));
    close();
    await vi.waitFor(() => expect(byId('the-menu')).toBeNull());
    expect(button.getAttribute('aria-expanded')).toBe('false');
    expect(chosen).not.toHaveBeenCalled();
  });

  it('a press inside the menu leaves it open', async () => {
    const { button, byId, focused } = mount();
    fireEvent.click(button);
    await vi.waitFor(() => expect(focused()).toBe('first'));
    fireEvent.pointerDown(byId('third')!);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(byId('the-menu')).not.toBeNull();
  });
});
