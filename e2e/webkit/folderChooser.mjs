// GTK's folder chooser for a sync folder, "Choose a sync folder", as a user works it: found on
// the test's display, a folder picked in it by typing its path, or the chooser cancelled.
import { waitFor, x } from './harness.mjs';

const CHOOSER_TITLE = '^Choose a sync folder$';

/** The ids of the chooser's windows on screen, none when it is not there. */
async function chooserWindows(display) {
  const found = await x(display, 'xdotool', ['search', '--onlyvisible', '--name', CHOOSER_TITLE])
    .then((out) => out.toString().trim())
    .catch(() => '');
  return found ? found.split('\n') : [];
}

/** The folder chooser's window, once it is on screen. */
export async function chooserWindow(display) {
  const ids = await waitFor(
    async () => {
      const found = await chooserWindows(display);
      return found.length > 0 ? found : null;
    },
    { timeout: 15_000, what: 'the folder chooser' },
  );
  return ids[0];
}

/**
 * Picks `folder` in the open folder chooser as a user would: types its path, goes into it, shows
 * the location field (which then names the folder shown) and presses Select, which picks the
 * folder the field names. Select with the list focused would pick the list's highlighted row, a
 * folder inside; typing the path again would have the field complete it to a lone folder inside.
 * Resolves once the chooser is gone.
 */
export async function pickInChooser(display, folder) {
  const id = await chooserWindow(display);
  const key = (...keys) => x(display, 'xdotool', ['key', '--clearmodifiers', ...keys]);
  await x(display, 'xdotool', ['windowactivate', '--sync', id]);
  await key('ctrl+l');
  await x(display, 'xdotool', ['type', '--delay', '20', `${folder}/`]);
  await key('Return');
  await key('ctrl+l');
  await waitFor(
    async () => {
      await key('alt+s');
      return (await chooserWindows(display)).length === 0;
    },
    { timeout: 10_000, interval: 500, what: 'the chooser to take the folder' },
  );
}

/** Closes the open folder chooser with Escape, choosing nothing. */
export async function cancelChooser(display) {
  await x(display, 'xdotool', [
    'windowactivate',
    '--sync',
    await chooserWindow(display),
    'key',
    'Escape',
  ]);
  await waitFor(async () => (await chooserWindows(display)).length === 0, {
    what: 'the chooser to close',
  });
}
