import { describe, expect, it } from 'vitest';
import { computeHealthScore, passcodeHint } from './healthScore';

describe('computeHealthScore', () => {
  it.each([
    {
      passcode: 'short',
      items: 0,
      score: 80,
      hint: '• Strengthen passcode (12+ chars) for +15% score.',
    },
    {
      passcode: 'short',
      items: 3,
      score: 90,
      hint: '• Strengthen passcode (12+ chars) for +15% score.',
    },
    {
      passcode: '12345678901',
      items: 1,
      score: 90,
      hint: '• Strengthen passcode (12+ chars) for +15% score.',
    },
    {
      passcode: '123456789012',
      items: 0,
      score: 90,
      hint: '✓ Premium master passcode complexity.',
    },
    {
      passcode: '123456789012',
      items: 1,
      score: 100,
      hint: '✓ Premium master passcode complexity.',
    },
    // six characters outside the Basic Multilingual Plane are twelve code units
    { passcode: '🔑🔒🛡🧱🪪🗝', items: 0, score: 90, hint: '✓ Premium master passcode complexity.' },
  ])('"$passcode" with $items items scores $score', ({ passcode, items, score, hint }) => {
    expect(computeHealthScore(passcode, items)).toBe(score);
    expect(passcodeHint(passcode)).toBe(hint);
  });
});
