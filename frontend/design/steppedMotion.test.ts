import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  STEPPED_MOTIONS,
  TICK_MS,
  cubicBezier,
  frameAt,
  nextChange,
  startSteppedMotion,
  type SteppedMotion,
} from './steppedMotion';

const motion = (className: string) => STEPPED_MOTIONS.find((m) => m.className === className)!;
const number = (value: string) => Number.parseFloat(value);

describe('cubicBezier', () => {
  it.each([
    // CSS's named timing functions at known points (their curves' published values)
    ['linear', [0, 0, 1, 1], 0.3, 0.3],
    ['ease', [0.25, 0.1, 0.25, 1], 0.5, 0.8024],
    ['ease-in', [0.42, 0, 1, 1], 0.5, 0.3153],
    ['ease-out', [0, 0, 0.58, 1], 0.5, 0.6847],
    ['start', [0.4, 0, 0.6, 1], 0, 0],
    ['end', [0.4, 0, 0.6, 1], 1, 1],
  ] as const)('%s', (_, [x1, y1, x2, y2], x, y) => {
    expect(cubicBezier(x1, y1, x2, y2)(x)).toBeCloseTo(y, 3);
  });
});

describe('the motions in steps', () => {
  it.each([
    // the range each drew as a smooth animation, and where in its cycle it turns
    ['pulse-soft', 1, 0.5, 0.5],
    ['pulse-frame', 1, 0.5, 0.5],
    ['bounce-drop', -25, 0, 0.5],
    ['spin-slow', 0, 345, 1],
  ])('%s keeps its look: from %d to %d, turning at %d of its cycle', (name, start, turn, at) => {
    const m = motion(name);
    const values = m.frames.map((frame) => number(frame.value));
    expect(m.frames[0]).toMatchObject({ tick: 0 });
    expect(number(frameAt(m, 0).value)).toBe(start);
    expect(number(frameAt(m, Math.round(m.ticks * at) - (at === 1 ? 1 : 0)).value)).toBe(turn);
    expect(Math.min(...values)).toBe(Math.min(start, turn));
    expect(Math.max(...values)).toBe(Math.max(start, turn));
    // ticks in order within the cycle, and every frame a change
    for (let i = 1; i < m.frames.length; i++) {
      expect(m.frames[i].tick).toBeGreaterThan(m.frames[i - 1].tick);
      expect(m.frames[i].value).not.toBe(m.frames[i - 1].value);
    }
    expect(m.frames.at(-1)!.tick).toBeLessThan(m.ticks);
  });

  it('a pulse changes only by visible steps, more slowly at its ends than in its middle', () => {
    const pulse = motion('pulse-soft');
    // the smooth pulse reaches the turn in 1 s: a frame for each twelfth of the way, not one a tick
    expect(pulse.frames.length).toBeLessThan(pulse.ticks);
    const gaps = pulse.frames.slice(1).map((frame, i) => frame.tick - pulse.frames[i].tick);
    expect(gaps[0]).toBeGreaterThan(1);
    expect(Math.min(...gaps)).toBe(1);
  });

  it('finds the next change across the end of a cycle', () => {
    const m: SteppedMotion = {
      className: 'x',
      property: '--x',
      ticks: 10,
      frames: [
        { tick: 0, value: 'a' },
        { tick: 4, value: 'b' },
      ],
    };
    expect([0, 3, 4, 9, 13, 14].map((tick) => nextChange(m, tick))).toEqual([4, 4, 10, 10, 14, 20]);
    expect([3, 4, 9, 10, 24].map((tick) => frameAt(m, tick).value)).toEqual([
      'a',
      'b',
      'b',
      'a',
      'b',
    ]);
    expect(nextChange({ ...m, frames: [{ tick: 0, value: 'a' }] }, 3)).toBe(Infinity);
  });
});

describe('startSteppedMotion', () => {
  const root = document.documentElement;
  const pulse = motion('pulse-soft');
  let reduced: EventTarget & { matches: boolean };
  let stop = () => {};

  const element = (className: string) => {
    const node = document.createElement('span');
    node.className = className;
    document.body.append(node);
    return node;
  };
  const shown = (node: HTMLElement, property = pulse.property) =>
    node.style.getPropertyValue(property);
  const tickNow = () => Math.floor(performance.now() / TICK_MS);

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    reduced = Object.assign(new EventTarget(), { matches: false });
    vi.spyOn(window, 'matchMedia').mockReturnValue(reduced as unknown as MediaQueryList);
    // in sight unless marked as scrolled out of the window
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (
      this: Element,
    ) {
      const top = this.hasAttribute('data-away') ? window.innerHeight + 200 : 10;
      return new DOMRect(10, top, 20, 20);
    });
  });
  afterEach(() => {
    stop();
    document.body.replaceChildren();
    delete root.dataset.motion;
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('shows every element of a motion its frame of the common clock, and elements added later too', async () => {
    const padlock = element('pulse-soft');
    const arrow = element('bounce-drop');
    stop = startSteppedMotion();
    expect(shown(padlock)).toBe('1');
    expect(shown(arrow, '--bounce-offset')).toBe('-25%');

    await vi.advanceTimersByTimeAsync(1000);
    expect(shown(padlock)).toBe('0.5');
    const dot = element('pulse-soft');
    await vi.advanceTimersByTimeAsync(1000);
    expect(shown(padlock)).toBe('1');
    expect(shown(dot)).toBe('1');
    expect(shown(arrow, '--bounce-offset')).toBe(frameAt(motion('bounce-drop'), tickNow()).value);
  });

  it('leaves an element out of sight alone until it comes into sight', async () => {
    const arrow = element('bounce-drop');
    arrow.dataset.away = '';
    const timers = vi.spyOn(window, 'setTimeout');
    stop = startSteppedMotion();
    await vi.advanceTimersByTimeAsync(3000);
    expect(shown(arrow, '--bounce-offset')).toBe('');
    expect(timers.mock.calls.length).toBeLessThanOrEqual(4);

    delete arrow.dataset.away;
    await vi.advanceTimersByTimeAsync(1000);
    expect(shown(arrow, '--bounce-offset')).toBe(frameAt(motion('bounce-drop'), tickNow()).value);
  });

  it('wakes only for a change of frame, and rarely while nothing moves', async () => {
    element('pulse-soft');
    const timers = vi.spyOn(window, 'setTimeout');
    stop = startSteppedMotion();
    await vi.advanceTimersByTimeAsync(pulse.ticks * TICK_MS * 3);
    expect(timers.mock.calls.length).toBeLessThanOrEqual(pulse.frames.length * 3 + 1);

    document.body.replaceChildren();
    timers.mockClear();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(timers.mock.calls.length).toBeLessThanOrEqual(11);
  });

  it('holds its frame while the window is in the background and goes on with the focus back', async () => {
    const padlock = element('pulse-soft');
    stop = startSteppedMotion();
    await vi.advanceTimersByTimeAsync(400);
    const held = shown(padlock);

    root.dataset.motion = 'paused';
    await vi.advanceTimersByTimeAsync(600);
    expect(shown(padlock)).toBe(held);
    delete root.dataset.motion;
    await vi.advanceTimersByTimeAsync(0);
    expect(shown(padlock)).toBe(frameAt(pulse, tickNow()).value);
    expect(shown(padlock)).not.toBe(held);
  });

  it('with reduced motion asked for, rests every element and moves none until it is no longer asked', async () => {
    const padlock = element('pulse-soft');
    const frame = element('pulse-frame');
    stop = startSteppedMotion();
    await vi.advanceTimersByTimeAsync(500);
    expect(shown(frame)).not.toBe('');

    reduced.matches = true;
    reduced.dispatchEvent(new Event('change'));
    await vi.advanceTimersByTimeAsync(2000);
    expect([shown(padlock), shown(frame)]).toEqual(['', '']);

    reduced.matches = false;
    reduced.dispatchEvent(new Event('change'));
    expect(shown(padlock)).toBe(frameAt(pulse, tickNow()).value);
  });

  it('under reduced motion from the start, never moves anything', async () => {
    reduced.matches = true;
    const padlock = element('pulse-soft');
    stop = startSteppedMotion();
    await vi.advanceTimersByTimeAsync(3000);
    expect(shown(padlock)).toBe('');
  });
});
