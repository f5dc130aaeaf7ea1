import { tellHost } from './hostMessages';
import type { ShellStore } from './shellStore';

/**
 * The host locks the open vault when the screen locks, the computer sleeps or the window was left
 * unused, as the user's settings say, by firing "tavrin-host-lock" on the document: the page then
 * locks exactly as its lock button does (`lock`). The host also hears when a vault opens, so that
 * it holds the system's sleep back only while there is something to lock.
 */
export function followHostLocks(
  store: ShellStore,
  lock: (store: ShellStore) => void,
  target: EventTarget = globalThis.document,
): () => void {
  const onLock = () => {
    if (store.get().openVault) lock(store);
  };
  target.addEventListener('tavrin-host-lock', onLock);
  let wasOpen = store.get().openVault !== null;
  if (wasOpen) tellHost('opened', target);
  const stopFollowing = store.subscribe((state) => {
    const open = state.openVault !== null;
    if (open && !wasOpen) tellHost('opened', target);
    wasOpen = open;
  });
  return () => {
    target.removeEventListener('tavrin-host-lock', onLock);
    stopFollowing();
  };
}
