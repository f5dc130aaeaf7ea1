/**
 * The page's only words to the desktop host, which clears the system clipboard for it (the page
 * cannot without a user gesture): "copied" after the page put a value on the clipboard, and
 * "locked" at the lock. The host listens for these events on the document in the top frame; in
 * a browser nobody does and they change nothing.
 */
export type HostMessage = 'copied' | 'locked';

export function tellHost(
  message: HostMessage,
  target: EventTarget | undefined = globalThis.document,
): void {
  target?.dispatchEvent(new Event(`tavrin-host-${message}`));
}

/**
 * Any copy the user makes in the page (Ctrl+C, the context menu) is a value from the vault too.
 * The copy event fires before the clipboard is written, so the notice follows on the next turn.
 */
export function watchPageCopies(target: EventTarget = globalThis.document): () => void {
  const onCopy = () => setTimeout(() => tellHost('copied', target));
  target.addEventListener('copy', onCopy);
  target.addEventListener('cut', onCopy);
  return () => {
    target.removeEventListener('copy', onCopy);
    target.removeEventListener('cut', onCopy);
  };
}
