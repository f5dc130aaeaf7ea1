/**
 * A new item id: "tavrin-" and up to nine base-36 digits of an ordinary random fraction.
 * Ids only need to be unlikely to repeat within one vault; they carry no secret.
 */
export function makeItemId(random: () => number = Math.random): string {
  const digits = random().toString(36).slice(2, 11);
  return `tavrin-${digits}`;
}
