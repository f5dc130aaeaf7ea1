import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { watchSeconds } from './secondTicks';

class FakeDocument extends EventTarget {
  visibilityState: DocumentVisibilityState = 'visible';
  show(state: DocumentVisibilityState) {
    this.visibilityState = state;
    this.dispatchEvent(new Event('visibilitychange'));
  }
}

let doc: FakeDocument;
let seen: number[];

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_400 });
  doc = new FakeDocument();
  seen = [];
});
afterEach(() => vi.useRealTimers());

const watch = () => watchSeconds((now) => seen.push(now), doc as unknown as Document);

describe('watchSeconds', () => {
  it('tells the time at once, then at the start of each second', () => {
    watch();
    expect(seen).toEqual([1_000_400]);
    vi.advanceTimersByTime(599);
    expect(seen).toHaveLength(1);
    vi.advanceTimersByTime(1 + 2000);
    expect(seen).toEqual([1_000_400, 1_001_000, 1_002_000, 1_003_000]);
  });

  it('sets no timer while the document is hidden, and catches up at once when shown', () => {
    watch();
    doc.show('hidden');
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(10_000);
    expect(seen).toEqual([1_000_400]);
    doc.show('visible');
    expect(seen).toEqual([1_000_400, 1_010_400]);
    vi.advanceTimersByTime(600);
    expect(seen.at(-1)).toBe(1_011_000);
  });

  it('starts nothing for a hidden document until it is shown', () => {
    doc.visibilityState = 'hidden';
    watch();
    expect(seen).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('stops for good when stopped, a later showing included', () => {
    const stop = watch();
    stop();
    doc.show('visible');
    vi.advanceTimersByTime(5000);
    expect(seen).toEqual([1_000_400]);
    expect(vi.getTimerCount()).toBe(0);
  });
});
