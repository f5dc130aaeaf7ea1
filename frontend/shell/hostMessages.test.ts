import { afterEach, describe, expect, it, vi } from 'vitest';
import { askHostToCopy, tellHost, watchPageCopies } from './hostMessages';

const HOST_EVENTS = ['tavrin-host-copied', 'tavrin-host-locked'];

/** The events the host's listener in the top frame would see on `target`. */
function hostEar(target: EventTarget) {
  const heard: string[] = [];
  for (const type of HOST_EVENTS) target.addEventListener(type, (event) => heard.push(event.type));
  return heard;
}

afterEach(() => {
  vi.useRealTimers();
});

describe('tellHost', () => {
  it('fires exactly one event per word on the document', () => {
    const target = new EventTarget();
    const heard = hostEar(target);
    tellHost('copied', target);
    tellHost('locked', target);
    expect(heard).toEqual(HOST_EVENTS);
  });

  it('does nothing where there is no document', () => {
    expect(() => tellHost('locked', undefined)).not.toThrow();
  });

  it('carries nothing the page holds: the events have no detail', () => {
    const target = new EventTarget();
    let fired: Event | undefined;
    target.addEventListener('tavrin-host-copied', (event) => (fired = event));
    tellHost('copied', target);
    expect(fired).toBeInstanceOf(Event);
    expect(fired).not.toHaveProperty('detail');
  });
});

describe('askHostToCopy', () => {
  it.each([
    { host: true, taken: true },
    { host: false, taken: false },
  ])('hands the text over in one cancelable event; taken: $taken', ({ host, taken }) => {
    const target = new EventTarget();
    const fired: Event[] = [];
    target.addEventListener('tavrin-host-copy', (event) => {
      fired.push(event);
      // the host's relay takes it by cancelling it
      if (host) event.preventDefault();
    });
    expect(askHostToCopy('s3cret', target)).toBe(taken);
    expect(fired).toHaveLength(1);
    expect(fired[0]).toBeInstanceOf(CustomEvent);
    expect((fired[0] as CustomEvent).detail).toBe('s3cret');
    expect(fired[0].cancelable).toBe(true);
  });

  it('is not taken where there is no document', () => {
    expect(askHostToCopy('s3cret', undefined)).toBe(false);
  });
});

describe('watchPageCopies', () => {
  it.each(['copy', 'cut'])('tells the host after a %s once the clipboard is written', (type) => {
    vi.useFakeTimers();
    const target = new EventTarget();
    const heard = hostEar(target);
    const stop = watchPageCopies(target);
    target.dispatchEvent(new Event(type));
    // the copy event comes before the clipboard changes: the notice waits one turn
    expect(heard).toEqual([]);
    vi.runAllTimers();
    expect(heard).toEqual(['tavrin-host-copied']);
    stop();
  });

  it('stops listening when asked', () => {
    vi.useFakeTimers();
    const target = new EventTarget();
    const heard = hostEar(target);
    watchPageCopies(target)();
    target.dispatchEvent(new Event('copy'));
    vi.runAllTimers();
    expect(heard).toEqual([]);
  });
});
