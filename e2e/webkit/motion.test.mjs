// What the window costs at rest: how it draws, and its endless motion (the launchpad's pulsing
// padlock) moving only while somebody looks at it.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { startDragSource, useDisplay, waitFor, x } from './harness.mjs';

const h = useDisplay(before, after, { windowManager: true });

// the padlock's opacities over 1.2 s (more than half its pulse), each distinct one once, in order
// of appearance; and whether it runs any animation of the engine's, which would draw every frame
const padlock = `async () => {
  const icon = document.querySelector('.pulse-soft');
  if (!icon) return null;
  const seen = new Set();
  for (let i = 0; i < 24; i += 1) {
    seen.add(getComputedStyle(icon).opacity);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return { opacities: [...seen], animations: icon.getAnimations().length };
}`;

const gpuDevice =
  existsSync('/dev/nvidiactl') ||
  (existsSync('/dev/dri') && readdirSync('/dev/dri').some((d) => /^(renderD|card)/.test(d)));

test(
  'without a GPU the page is drawn without compositing, and the modal overlay is filled nearly opaque instead of blurred',
  { skip: gpuDevice && 'this machine has a GPU device' },
  async (t) => {
    const f = h.fixture(t);
    const app = await f.launch({ profile: await f.profile() });
    const drawn = await app.session.execute(`
      const overlay = document.body.appendChild(document.createElement('div'));
      overlay.className = 'modal-overlay';
      const fill = getComputedStyle(overlay).backgroundColor;
      overlay.remove();
      return { composited: matchMedia('(-webkit-transform-3d)').matches, fill };`);
    assert.deepEqual(drawn, { composited: false, fill: 'rgba(26, 26, 46, 0.96)' });
  },
);

test('the padlock pulses in steps only while the window has the focus and is shown', async (t) => {
  const f = h.fixture(t);
  const app = await f.launch({ profile: await f.profile() });
  const windowId = await app.windowId();
  const pulsing = async () => {
    const { opacities, animations } = await app.session.evaluate(padlock);
    assert.equal(animations, 0, 'the engine animates nothing');
    return opacities.length > 1;
  };
  const state = async (expected, what) =>
    waitFor(async () => (await pulsing()) === expected, { timeout: 10_000, what });

  await x(h.display, 'xdotool', ['windowactivate', '--sync', windowId]);
  await state(true, 'the padlock to pulse in the focused window');
  const { opacities } = await app.session.evaluate(padlock);
  // steps of a twelfth of the way between full and half strength, a few a second
  for (const opacity of opacities) {
    assert.ok(Number(opacity) >= 0.5 && Number(opacity) <= 1, `opacity ${opacity}`);
  }
  assert.ok(opacities.length >= 3 && opacities.length <= 13, `${opacities.length} steps in 1.2 s`);

  const other = await startDragSource(h.display, []);
  f.defer(() => other.stop());
  await x(h.display, 'xdotool', ['windowactivate', '--sync', other.windowId]);
  await state(false, 'the pulse to hold under another focused window');

  await x(h.display, 'xdotool', ['windowactivate', '--sync', windowId]);
  await state(true, 'the pulse to go on with the focus back');

  await x(h.display, 'xdotool', ['windowminimize', '--sync', windowId]);
  await state(false, 'the pulse to hold in the minimised window');
});

test('with animations off on the desktop the padlock does not pulse at all', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  await mkdir(join(profile.configHome, 'gtk-3.0'), { recursive: true });
  await writeFile(
    join(profile.configHome, 'gtk-3.0', 'settings.ini'),
    '[Settings]\ngtk-enable-animations=false\n',
  );
  const app = await f.launch({ profile });
  await x(h.display, 'xdotool', ['windowactivate', '--sync', await app.windowId()]);
  assert.equal(
    await app.session.execute(`return matchMedia('(prefers-reduced-motion: reduce)').matches`),
    true,
  );
  const { opacities, animations } = await app.session.evaluate(padlock);
  assert.equal(animations, 0);
  assert.equal(opacities.length, 1, `the padlock at rest, not ${opacities}`);
  assert.ok(Number(opacities[0]) > 0.999, `the padlock at full strength, not ${opacities[0]}`);
});
