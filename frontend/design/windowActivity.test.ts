import { afterEach, describe, expect, it, vi } from 'vitest';
import { watchWindowActivity } from './windowActivity';

const motion = () => document.documentElement.dataset.motion;

function setVisibility(state: DocumentVisibilityState) {
  Object.defineProperty(document, 'visibilityState', { value: state, configurable: true });
  document.dispatchEvent(new Event('visibilitychange'));
}

describe('window activity', () => {
  let stop = () => {};
  afterEach(() => {
    stop();
    setVisibility('visible');
    vi.restoreAllMocks();
  });

  it('pauses endless motion while the window is unfocused or hidden, and only then', () => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    stop = watchWindowActivity();
    expect(motion()).toBeUndefined();

    const steps: [string, () => void, string | undefined][] = [
      ['window loses the focus', () => window.dispatchEvent(new Event('blur')), 'paused'],
      ['window regains it', () => window.dispatchEvent(new Event('focus')), undefined],
      ['window is minimised', () => setVisibility('hidden'), 'paused'],
      [
        'focus comes back while still hidden',
        () => window.dispatchEvent(new Event('focus')),
        'paused',
      ],
      ['window is shown again', () => setVisibility('visible'), undefined],
    ];
    for (const [what, step, expected] of steps) {
      step();
      expect(motion(), what).toBe(expected);
    }
  });

  it('starts paused in a window that opened without the focus', () => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    stop = watchWindowActivity();
    expect(motion()).toBe('paused');
    window.dispatchEvent(new Event('focus'));
    expect(motion()).toBeUndefined();
  });

  it('ignores focus moving between elements of the page', () => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    stop = watchWindowActivity();
    const field = document.body.appendChild(document.createElement('input'));
    field.focus();
    field.dispatchEvent(new FocusEvent('blur', { bubbles: true }));
    field.blur();
    expect(motion()).toBeUndefined();
    field.remove();
  });

  it('stops watching and leaves the motion running when stopped', () => {
    vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    stop();
    stop = watchWindowActivity();
    stop();
    expect(motion()).toBeUndefined();
    window.dispatchEvent(new Event('blur'));
    expect(motion()).toBeUndefined();
    stop = () => {};
  });
});
