/**
 * The endless motions of a page at rest (the launchpad's padlock, the sidebar's dot, a pulsing
 * frame, the drop zone's arrow, the generator's arrows), drawn in steps by one timer of the
 * page's own instead of by the engine's animations.
 *
 * Without a GPU the engine draws every frame in software, and it keeps its frame clock running
 * for as long as any animation runs, steps() timing included: one slow pulse cost 11–18 % of a
 * core at rest, and 6–9 % in steps(). Here each motion is a short table of frames (its smooth
 * curve sampled on a common clock of ten ticks a second, a frame only where the value moved by
 * a visible step), all motions share that clock so that they change on the same ticks and cost
 * one drawing, an element out of sight is left alone, and between two frames the page does
 * nothing at all. Each drawing costs some milliseconds of the two processes' time whatever its
 * size, so the number of frames is what counts: a pulse takes eight a cycle, four a second.
 *
 * An element moves when it carries a motion's class; the theme turns the custom property the
 * timer writes on it into its opacity, offset or turn (theme.css, "endless motion").
 */

/** The common clock: every frame of every motion falls on one of its ticks. */
export const TICK_MS = 100;

export interface MotionFrame {
  /** ticks since the start of the cycle */
  tick: number;
  /** the custom property's value from this tick on */
  value: string;
}

export interface SteppedMotion {
  /** the class of the elements that move so */
  className: string;
  /** the custom property that the theme reads on them */
  property: string;
  /** the cycle's length in ticks */
  ticks: number;
  /** the cycle's frames, the first at tick 0 */
  frames: readonly MotionFrame[];
}

/** CSS's cubic-bezier() timing function: the eased progress at the linear progress `x`. */
export function cubicBezier(x1: number, y1: number, x2: number, y2: number) {
  const coordinate = (a: number, b: number, t: number) =>
    3 * a * t * (1 - t) ** 2 + 3 * b * t * t * (1 - t) + t ** 3;
  return (x: number): number => {
    if (x <= 0 || x >= 1) return Math.min(Math.max(x, 0), 1);
    // x grows with t on [0, 1] for any valid control points, so halving finds t
    let low = 0;
    let high = 1;
    for (let i = 0; i < 40; i++) {
      const middle = (low + high) / 2;
      if (coordinate(x1, x2, middle) < x) low = middle;
      else high = middle;
    }
    return coordinate(y1, y2, (low + high) / 2);
  };
}

/**
 * A cycle of `ticks` ticks of the curve `at` (from the cycle's progress in [0, 1) to a number),
 * with a frame wherever the value rounded to `step` changes.
 */
export function stepFrames(
  ticks: number,
  at: (progress: number) => number,
  step: number,
  format: (value: number) => string,
): MotionFrame[] {
  const frames: MotionFrame[] = [];
  for (let tick = 0; tick < ticks; tick++) {
    const value = format(Math.round(at(tick / ticks) / step) * step);
    if (frames.at(-1)?.value !== value) frames.push({ tick, value });
  }
  return frames;
}

/** the value at progress `p` of keyframes that go from `from` to `to` and back, eased each way */
function thereAndBack(
  from: number,
  to: number,
  out: (x: number) => number,
  back: (x: number) => number,
) {
  return (p: number) =>
    p < 0.5 ? from + (to - from) * out(p * 2) : to + (from - to) * back(p * 2 - 1);
}

const pulseEase = cubicBezier(0.4, 0, 0.6, 1);
const trim = (value: number) => String(Number(value.toFixed(4)));

// opacity 1 → 0.5 → 1 over 2 s, in eighths
const PULSE = stepFrames(20, thereAndBack(1, 0.5, pulseEase, pulseEase), 1 / 8, trim);

/** The look of the page's endless motions, as smooth animations drew them before. */
export const STEPPED_MOTIONS: readonly SteppedMotion[] = [
  { className: 'pulse-soft', property: '--pulse-opacity', ticks: 20, frames: PULSE },
  // A pulsing frame (a border and its glow around a surface with text) costs the most to draw
  // of them all: it takes every other step of the pulse, on the same ticks.
  {
    className: 'pulse-frame',
    property: '--pulse-opacity',
    ticks: 20,
    frames: PULSE.filter((frame) => Number.isInteger(Number(frame.value) * 4)),
  },
  // raised by a quarter of its height, falling faster and faster, then rising slower and slower,
  // over 3 s
  {
    className: 'bounce-drop',
    property: '--bounce-offset',
    ticks: 30,
    frames: stepFrames(
      30,
      thereAndBack(-25, 0, cubicBezier(0.8, 0, 1, 1), cubicBezier(0, 0, 0.2, 1)),
      5,
      (value) => `${trim(value)}%`,
    ),
  },
  // one turn in 4 s, by 15° steps
  {
    className: 'spin-slow',
    property: '--spin-turn',
    ticks: 40,
    frames: stepFrames(
      40,
      (p) => p * 360,
      15,
      (value) => `${trim(value)}deg`,
    ),
  },
];

/** the frame that shows at `tick` of the clock */
export function frameAt(motion: SteppedMotion, tick: number): MotionFrame {
  const inCycle = ((tick % motion.ticks) + motion.ticks) % motion.ticks;
  let shown = motion.frames[0];
  for (const frame of motion.frames) if (frame.tick <= inCycle) shown = frame;
  return shown;
}

/** the first tick after `tick` at which the motion shows another frame */
export function nextChange(motion: SteppedMotion, tick: number): number {
  if (motion.frames.length < 2) return Infinity;
  const inCycle = ((tick % motion.ticks) + motion.ticks) % motion.ticks;
  const next = motion.frames.find((frame) => frame.tick > inCycle);
  return tick - inCycle + (next ? next.tick : motion.ticks + motion.frames[0].tick);
}

/** how long to wait, with nothing in sight that moves, before looking again */
const LOOK_AGAIN_MS = 1000;

/**
 * Drives the motions on the page of `win` while it is shown and has the focus (windowActivity.ts
 * marks the root otherwise) and the desktop does not ask for reduced motion; gives the function
 * that stops it. A motion stopped or paused keeps the frame it shows; reduced motion takes every
 * element back to its resting look.
 */
export function startSteppedMotion(
  win: Window & typeof globalThis = window,
  motions: readonly SteppedMotion[] = STEPPED_MOTIONS,
): () => void {
  const { document } = win;
  const root = document.documentElement;
  const reduced = win.matchMedia('(prefers-reduced-motion: reduce)');
  const moving = motions.map((motion) => ({
    motion,
    elements: document.getElementsByClassName(motion.className),
  }));
  const epoch = win.performance.now();
  let timer: number | undefined;

  const paused = () => root.dataset.motion === 'paused';
  const inSight = (element: Element) => {
    const box = element.getBoundingClientRect();
    return (
      box.width > 0 &&
      box.bottom > 0 &&
      box.right > 0 &&
      box.top < win.innerHeight &&
      box.left < win.innerWidth
    );
  };
  const rest = () => {
    for (const { motion, elements } of moving)
      for (const element of elements)
        (element as HTMLElement).style.removeProperty(motion.property);
  };

  const draw = () => {
    timer = undefined;
    if (paused() || reduced.matches) return;
    const tick = Math.floor((win.performance.now() - epoch) / TICK_MS);
    // every look first, then every write: a look after a write would make the engine lay out
    // the whole page again
    let next = Infinity;
    const writes: [CSSStyleDeclaration, string, string][] = [];
    for (const { motion, elements } of moving) {
      const { value } = frameAt(motion, tick);
      let shown = false;
      for (const element of elements) {
        // one out of sight (scrolled away, hidden) would cost a drawing all the same: it takes
        // its frame when it comes into sight
        if (!inSight(element)) continue;
        shown = true;
        writes.push([(element as HTMLElement).style, motion.property, value]);
      }
      if (shown) next = Math.min(next, nextChange(motion, tick));
    }
    for (const [style, property, value] of writes)
      if (style.getPropertyValue(property) !== value) style.setProperty(property, value);
    const wait = next === Infinity ? LOOK_AGAIN_MS : epoch + next * TICK_MS - win.performance.now();
    timer = win.setTimeout(draw, Math.max(wait, 0));
  };
  const restart = () => {
    if (timer !== undefined) win.clearTimeout(timer);
    if (reduced.matches) rest();
    draw();
  };

  const watch = new win.MutationObserver(restart);
  watch.observe(root, { attributes: true, attributeFilter: ['data-motion'] });
  reduced.addEventListener('change', restart);
  draw();
  return () => {
    if (timer !== undefined) win.clearTimeout(timer);
    timer = undefined;
    watch.disconnect();
    reduced.removeEventListener('change', restart);
  };
}
