// Draws a component under the shell's providers, as the application shell does.
import { render } from '@testing-library/preact';
import type { VNode } from 'preact';
import { createShellStore, type ShellState, type ShellStore } from '../shell/shellStore';
import { ShellContext } from '../shell/useShell';

/**
 * Renders `ui` with a new shell store (changed by `state` first) above it and returns the store.
 * `ui` may be a function of the store, for a component that takes the store itself.
 */
export function renderWithShell(
  ui: VNode | ((store: ShellStore) => VNode),
  state: Partial<ShellState> = {},
): ShellStore {
  const store = createShellStore();
  store.update(state);
  render(
    <ShellContext.Provider value={store}>
      {typeof ui === 'function' ? ui(store) : ui}
    </ShellContext.Provider>,
  );
  return store;
}
