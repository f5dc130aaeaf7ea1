/** Passcodes of this many UTF-16 code units or more earn the larger share of the score. */
export const STRONG_PASSCODE_LENGTH = 12;

export const WEAK_PASSCODE_HINT = '• Strengthen passcode (12+ chars) for +15% score.';
export const STRONG_PASSCODE_HINT = '✓ Premium master passcode complexity.';
export const OFFLINE_CRYPTO_HINT = '✓ Offline PBKDF2 cryptography active.';

/** 80, 90 or 100: a base of 75, +15 for a long passcode (else +5), +10 once the vault holds anything. */
export function computeHealthScore(passcodeLength: number, itemCount: number): number {
  const passcodeShare = passcodeLength >= STRONG_PASSCODE_LENGTH ? 15 : 5;
  const contentShare = itemCount >= 1 ? 10 : 0;
  return 75 + passcodeShare + contentShare;
}

export function passcodeHint(passcodeLength: number): string {
  return passcodeLength >= STRONG_PASSCODE_LENGTH ? STRONG_PASSCODE_HINT : WEAK_PASSCODE_HINT;
}
