/**
 * Whether the window is in the background: unfocused (another window has the keyboard) or hidden
 * (minimised, on another desktop). The engine keeps drawing such a window, so an endless pulse
 * or spin would cost CPU all day for nobody; while this holds, the root element carries
 * data-motion="paused": the stepped motions hold their frame (steppedMotion.ts) and the theme
 * pauses the engine's own endless animations (theme.css, "endless motion").
 */
export function watchWindowActivity(win: Window & typeof globalThis = window): () => void {
  const { document } = win;
  const root = document.documentElement;
  let focused = document.hasFocus();

  const show = () => {
    if (!focused || document.visibilityState === 'hidden') root.dataset.motion = 'paused';
    else delete root.dataset.motion;
  };
  // the window itself gaining or losing the keyboard; an element's own focus change is
  // not a change of the window's
  const onFocus = (event: Event) => {
    if (event.target instanceof win.Node) return;
    focused = event.type === 'focus';
    show();
  };

  win.addEventListener('focus', onFocus);
  win.addEventListener('blur', onFocus);
  document.addEventListener('visibilitychange', show);
  show();
  return () => {
    win.removeEventListener('focus', onFocus);
    win.removeEventListener('blur', onFocus);
    document.removeEventListener('visibilitychange', show);
    delete root.dataset.motion;
  };
}
