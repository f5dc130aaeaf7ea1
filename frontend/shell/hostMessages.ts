/**
 * The page's words to the desktop host, which clears the system clipboard for it (the page
 * cannot without a user gesture) and locks the vault by the user's settings: "copied" after the
 * page put a value on the clipboard, "locked" at the lock, "opened" when a vault was opened,
 * "painted" once the launchpad's first frame is drawn, so that the host's own first picture of
 * it gives way to the page (askHostToCopy below carries a text; the lock settings have their
 * own, hostSettings.ts). The
 * host listens for these events on the document in the top frame; in a browser nobody does and
 * they change nothing.
 */
export type HostMessage = 'copied' | 'locked' | 'opened' | 'painted';

export function tellHost(
  message: HostMessage,
  target: EventTarget | undefined = globalThis.document,
): void {
  target?.dispatchEvent(new Event(`tavrin-host-${message}`));
}

/**
 * Hands a secret to the desktop host to copy: it puts the text on the clipboard marked for
 * clipboard managers to keep no history of it (a page cannot add that mark), and clears it later
 * as it does any copy. The host's relay in the top frame cancels the event; true when it did,
 * false in a browser, where the page copies the text itself.
 */
export function askHostToCopy(
  text: string,
  target: EventTarget | undefined = globalThis.document,
): boolean {
  if (!target) return false;
  return !target.dispatchEvent(
    new CustomEvent('tavrin-host-copy', { detail: text, cancelable: true }),
  );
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
