// What the flows say when something failed: the alert titles several of them share, and the
// reason a failure carries.

export const ENCRYPTION_ERROR_TITLE = 'Encryption Error';
export const DECRYPTION_ERROR_TITLE = 'Decryption Error';
/** A change that neither the database nor its backup copy could hold. */
export const STORAGE_ERROR_TITLE = 'Storage Error';

/** The failure's own message, or `fallback` when it has none (or is no Error at all). */
export function failureMessage(failure: unknown, fallback: string): string {
  const message = failure instanceof Error ? failure.message : undefined;
  return message ? message : fallback;
}

/** The failure's own message, or "unknown failure" when it has none. */
export function failureReason(failure: unknown): string {
  return failureMessage(failure, 'unknown failure');
}
