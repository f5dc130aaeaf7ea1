/** The strength meter's reading of a password: its score and how the meter draws it. */
export interface StrengthRating {
  /** 0 to 5: one point per test that holds, 0 for an empty password */
  score: number;
  label: string;
  /** utility classes of the bar's fill and of the label */
  barClass: string;
  labelClass: string;
  /** the bar's filled share, in per cent */
  width: number;
}

const WEAK = {
  label: 'Weak (Low Entropy)',
  barClass: 'bg-danger-solid',
  labelClass: 'text-danger',
  width: 25,
};
const MEDIUM = {
  label: 'Medium (Fair Security)',
  barClass: 'bg-warning',
  labelClass: 'text-warning-text',
  width: 50,
};
const STRONG = {
  label: 'Strong (High Security)',
  barClass: 'bg-success-fill',
  labelClass: 'text-success',
  width: 75,
};
const TOP = {
  label: 'Military-Grade (Maximum Entropy)',
  barClass: 'bg-top-fill',
  labelClass: 'text-top-text',
  width: 100,
};

// Lengths count UTF-16 code units. Lower-case letters earn nothing by themselves; anything that is
// not an ASCII letter or digit (a space, punctuation, an accented letter, an emoji) is a symbol.
const TESTS: ReadonlyArray<(password: string) => boolean> = [
  (password) => password.length >= 8,
  (password) => password.length >= 14,
  (password) => /[A-Z]/.test(password),
  (password) => /[0-9]/.test(password),
  (password) => /[^A-Za-z0-9]/.test(password),
];

/** Rates the password exactly as typed: no trimming, no normalisation. */
export function rateStrength(password: string): StrengthRating {
  const score = password ? TESTS.filter((test) => test(password)).length : 0;
  const look = score <= 1 ? WEAK : score <= 3 ? MEDIUM : score === 4 ? STRONG : TOP;
  return { score, ...look };
}

/** The header pill shows from this score upwards. */
export const PILL_SCORE = 4;
