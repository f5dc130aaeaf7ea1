/**
 * A new item id: "tavrin-" and up to nine base-36 digits of an ordinary random fraction.
 * Ids only need to be unlikely to repeat within one vault; they carry no secret.
 */
export function makeItemId(random: () => number = Math.random): string {
  const digits = random().toString(36).slice(2, 11);
  return `tavrin-${digits}`;
}

// the last creation time handed out by this page, in milliseconds
let lastCreation = -Infinity;

/**
 * A new item's creation time: now, or a millisecond after the last one this page handed out,
 * whichever is later. Items stored together in one write then still differ in time, so "newest
 * first" shows the last of them first, as it does for items stored one by one.
 */
export function creationTime(now: number = Date.now()): string {
  lastCreation = Math.max(now, lastCreation + 1);
  return new Date(lastCreation).toISOString();
}
