import { createContext } from 'preact';
import { useContext, useEffect, useState } from 'preact/hooks';
import type { ShellState, ShellStore } from './shellStore';

export const ShellContext = createContext<ShellStore | null>(null);

/** The shell's store and its current state; the calling component redraws on every change. */
export function useShell(): [ShellState, ShellStore] {
  const store = useContext(ShellContext);
  if (!store) throw new Error('useShell needs an ApplicationShell above it');
  const [state, setState] = useState(store.get);
  useEffect(() => {
    setState(store.get());
    return store.subscribe(setState);
  }, [store]);
  return [state, store];
}
