import { cleanup, fireEvent, render } from '@testing-library/preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { OneTimeCodePanel } from './OneTimeCodePanel';

// RFC 4226's secret: its codes are 287082 in the period from 30 s, 359152 from 60 s
const ADDRESS = 'otpauth://totp/Bank:ana?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ';

let written: string[];

beforeEach(() => {
  written = [];
  vi.stubGlobal('navigator', {
    clipboard: { writeText: (text: string) => (written.push(text), Promise.resolve()) },
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete (document as { visibilityState?: unknown }).visibilityState;
});

/** Fake time that leaves the engine's HMAC (and the turns it resolves on) real. */
function clockAt(ms: number) {
  vi.useFakeTimers({ now: ms, toFake: ['setTimeout', 'clearTimeout', 'Date'] });
}

const shown = (id: string) => document.getElementById(id)?.textContent ?? null;

/**
 * Waits, by the real clock (the fake one stands still), until `check` holds: the HMAC runs on the
 * engine's own threads, which a busy machine may keep for many turns of the page.
 */
async function until(check: () => boolean) {
  const deadline = performance.now() + 10_000;
  while (!check() && performance.now() < deadline) {
    await act(() => new Promise<void>((resolve) => setImmediate(resolve)));
  }
  expect(check()).toBe(true);
}

async function advance(ms: number) {
  await act(() => {
    vi.advanceTimersByTime(ms);
  });
}

describe('OneTimeCodePanel', () => {
  it('shows the code grouped and the seconds left, and the next code in the last 5 s', async () => {
    clockAt(40_000);
    render(<OneTimeCodePanel address={ADDRESS} />);
    await until(() => shown('otp-code') === '287 082');
    expect(shown('otp-seconds-left')).toBe('20s');
    expect(shown('otp-next-code')).toBeNull();

    await advance(15_000);
    expect(shown('otp-seconds-left')).toBe('5s');
    expect(shown('otp-next-code')).toBeNull();

    await advance(1000);
    await until(() => shown('otp-next-code') === '359 152');
    expect(shown('otp-code')).toBe('287 082');
    expect(shown('otp-seconds-left')).toBe('4s');

    await advance(4000);
    await until(() => shown('otp-code') === '359 152');
    expect(shown('otp-seconds-left')).toBe('30s');
    expect(shown('otp-next-code')).toBeNull();
  });

  it('copies the code without its space', async () => {
    clockAt(40_000);
    render(<OneTimeCodePanel address={ADDRESS} />);
    await until(() => shown('otp-code') === '287 082');
    fireEvent.click(document.getElementById('btn-copy-otp')!);
    expect(written).toEqual(['287082']);
  });

  it('sets no timer while the window is hidden', async () => {
    clockAt(40_000);
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    render(<OneTimeCodePanel address={ADDRESS} />);
    expect(vi.getTimerCount()).toBe(0);
    await advance(60_000);
    expect(shown('otp-seconds-left')).toBe('0s');
  });

  it('says why a stored address makes no codes', () => {
    render(<OneTimeCodePanel address="otpauth://totp/Bank:ana?secret=GEZDG1" />);
    expect(document.body.textContent).toBe(
      'The one-time code cannot be made: The secret holds “1”, which is not a Base32 letter (A to Z and 2 to 7).',
    );
  });
});
