import { tellHost } from '../shell/hostMessages';

/**
 * Puts plain text on the system clipboard without waiting and without reporting a failure: the
 * caller shows its check mark either way. Where the asynchronous clipboard is missing, a hidden
 * field and the copy command stand in for it. Once the text is there the host hears of it, and
 * takes it off the clipboard again a little later.
 */
export function copyText(text: string): void {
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
