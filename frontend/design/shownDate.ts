// One formatter for every date on screen: the engine builds a new one at each
// toLocaleDateString call, about a quarter of a millisecond a card in WebKitGTK.
let dateFormat: Intl.DateTimeFormat | undefined;

/**
 * A creation date alone, in the locale's numeric short form and the local time zone, as
 * `toLocaleDateString()` shows it; a date that cannot be read shows as the platform says.
 */
export function shownDate(iso: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return date.toLocaleDateString();
  dateFormat ??= new Intl.DateTimeFormat();
  return dateFormat.format(date);
}
