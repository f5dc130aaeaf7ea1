/** Passcodes of this many UTF-16 code units or more earn the larger share of the score. */
export const STRONG_PASSCODE_LENGTH = 12;

export const WEAK_PASSCODE_HINT = '• Strengthen passcode (12+ chars) for +15% score.';
export const STRONG_PASSCODE_HINT = '✓ Premium master passcode complexity.';
export const OFFLINE_CRYPTO_HINT = '✓ Offline PBKDF2 cryptography active.';

/** A passcode's length as the score counts it: in UTF-16 code units, not characters. */
function isLongPasscode(passcode: string): boolean {
  return passcode.length >= STRONG_PASSCODE_LENGTH;
}

/** 80, 90 or 100: a base of 75, +15 for a long passcode (else +5), +10 once the vault holds anything. */
export function computeHealthScore(passcode: string, itemCount: number): number {
  const passcodeShare = isLongPasscode(passcode) ? 15 : 5;
  const contentShare = itemCount >= 1 ? 10 : 0;
  return 75 + passcodeShare + contentShare;
}

export function passcodeHint(passcode: string): string {
  return isLongPasscode(passcode) ? STRONG_PASSCODE_HINT : WEAK_PASSCODE_HINT;
}
