// The open vault's sync lives as long as its workspace: it starts when the workspace is drawn for
// a vault and ends when that vault is locked, so a locked vault takes nothing in.

import { useEffect } from 'preact/hooks';
import type { OpenVault, ShellStore } from '../shell/shellStore';
import { pageSyncHost, startSyncSession, type SyncSession } from '../sync/syncSession';

const sessions = new WeakMap<ShellStore, SyncSession>();

/** The sync of the vault open in `store`'s workspace, once it has started. */
export function syncSessionOf(store: ShellStore): SyncSession | undefined {
  return sessions.get(store);
}

export function useVaultSync(store: ShellStore, vault: OpenVault | null): void {
  useEffect(() => {
    if (!vault) return;
    const session = startSyncSession(store, vault, pageSyncHost());
    sessions.set(store, session);
    return () => {
      session.end();
      if (sessions.get(store) === session) sessions.delete(store);
    };
  }, [store, vault]);
}

/** When the sync last did something: the time today, the day and time before; `short` drops seconds. */
export function syncTimeText(
  at: number | null,
  { now = Date.now(), short = false }: { now?: number; short?: boolean } = {},
): string {
  if (at === null) return 'not yet';
  const when = new Date(at);
  const time: Intl.DateTimeFormatOptions = short
    ? { hour: 'numeric', minute: '2-digit' }
    : { hour: 'numeric', minute: '2-digit', second: '2-digit' };
  if (new Date(now).toDateString() === when.toDateString()) {
    return when.toLocaleTimeString(undefined, time);
  }
  return when.toLocaleString(undefined, { ...time, month: 'short', day: 'numeric' });
}
