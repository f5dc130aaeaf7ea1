/**
 * Calls `onSecond` with the time now, then at the start of every second while the document is
 * shown, and never while it is hidden (minimised, on another desktop): a countdown nobody can
 * see costs no wake-ups. Showing the document again calls it at once, so the figures never
 * start stale. Returns the function that stops it.
 */
export function watchSeconds(
  onSecond: (nowMs: number) => void,
  doc: Pick<Document, 'visibilityState' | 'addEventListener' | 'removeEventListener'> = document,
  now: () => number = Date.now,
): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;

  const schedule = () => {
    // timers drift and are late; aiming at each next whole second keeps the figure in step
    timer = setTimeout(tick, 1000 - (now() % 1000));
  };
  const tick = () => {
    timer = undefined;
    onSecond(now());
    schedule();
  };
  const follow = () => {
    clearTimeout(timer);
    timer = undefined;
    if (doc.visibilityState !== 'hidden') tick();
  };

  doc.addEventListener('visibilitychange', follow);
  follow();
  return () => {
    doc.removeEventListener('visibilitychange', follow);
    clearTimeout(timer);
  };
}
