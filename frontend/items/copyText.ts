import { askHostToCopy, tellHost } from '../shell/hostMessages';

/**
 * Puts a value from the vault on the system clipboard without waiting and without reporting a
 * failure: the caller shows its check mark either way. The desktop host copies it when there is
 * one, marked so that clipboard managers keep no history of it. In a browser the asynchronous
 * clipboard does, or where it is missing a hidden field and the copy command; once the text is
 * there the host (if any) hears of it, and takes it off the clipboard again a little later.
 */
export function copyText(text: string): void {
  if (askHostToCopy(text)) return;
  const clipboard = globalThis.navigator?.clipboard;
  if (clipboard?.writeText) {
    clipboard.writeText(text).then(
      () => tellHost('copied'),
      () => undefined,
    );
    return;
  }
  try {
    const field = document.createElement('textarea');
    field.value = text;
    field.setAttribute('readonly', '');
    field.style.position = 'fixed';
    field.style.opacity = '0';
    document.body.append(field);
    field.select();
    const done = document.execCommand('copy');
    field.remove();
    if (done) tellHost('copied');
  } catch {
    // silent by design
  }
}
