import { describe, expect, it } from 'vitest';
import { rateStrength } from './passwordStrength';

describe('rateStrength', () => {
  it.each([
    { password: '', score: 0, label: 'Weak (Low Entropy)', width: 25 },
    { password: 'abc', score: 0, label: 'Weak (Low Entropy)', width: 25 },
    { password: 'abcdefgh', score: 1, label: 'Weak (Low Entropy)', width: 25 },
    { password: 'A', score: 1, label: 'Weak (Low Entropy)', width: 25 },
    { password: 'a'.repeat(20), score: 2, label: 'Medium (Fair Security)', width: 50 },
    { password: 'Abcdefg1', score: 3, label: 'Medium (Fair Security)', width: 50 },
    // thirteen characters with a capital, a digit and a symbol; one more reaches the top
    { password: 'Abcdefghij1!x', score: 4, label: 'Strong (High Security)', width: 75 },
    {
      password: 'Abcdefghij1!xy',
      score: 5,
      label: 'Military-Grade (Maximum Entropy)',
      width: 100,
    },
    // an accented letter, an emoji and a space each count as a symbol, never as a capital
    { password: 'é', score: 1, label: 'Weak (Low Entropy)', width: 25 },
    { password: 'Élan', score: 1, label: 'Weak (Low Entropy)', width: 25 },
    { password: 'passwörd', score: 2, label: 'Medium (Fair Security)', width: 50 },
    // spaces only: the symbol test plus the length points
    { password: '   ', score: 1, label: 'Weak (Low Entropy)', width: 25 },
    { password: ' '.repeat(14), score: 3, label: 'Medium (Fair Security)', width: 50 },
    // lengths count UTF-16 code units: four emoji are eight units
    { password: '🔑🔑🔑🔑', score: 2, label: 'Medium (Fair Security)', width: 50 },
    // full-width digits and capitals are symbols, not digits or capitals
    { password: 'ＡＢ１２', score: 1, label: 'Weak (Low Entropy)', width: 25 },
  ])('$password scores $score', ({ password, score, label, width }) => {
    expect(rateStrength(password)).toMatchObject({ score, label, width });
  });

  it.each([
    { password: 'a', bar: 'bg-danger-solid', text: 'text-danger' },
    { password: 'aaaaaaaA', bar: 'bg-warning', text: 'text-warning-text' },
    { password: 'Abcdefghij1!x', bar: 'bg-success-fill', text: 'text-success' },
    { password: 'Abcdefghij1!xy', bar: 'bg-top-fill', text: 'text-top-text' },
  ])('draws the rating of $password in its colour roles', ({ password, bar, text }) => {
    expect(rateStrength(password)).toMatchObject({ barClass: bar, labelClass: text });
  });
});
