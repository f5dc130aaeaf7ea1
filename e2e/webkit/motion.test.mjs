// What the window costs at rest: how it draws, and its endless animations (the launchpad's
// pulsing padlock) stopping while nobody looks at them.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import { startDragSource, useDisplay, waitFor, x } from './harness.mjs';

const h = useDisplay(before, after, { windowManager: true });

const padlock = `
  const icon = document.querySelector('.animate-pulse-soft');
  const style = icon && getComputedStyle(icon);
  return style && {
    name: style.animationName,
    state: style.animationPlayState,
    motion: document.documentElement.dataset.motion ?? null,
  };`;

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

test('the padlock pulses only while the window has the focus and is shown', async (t) => {
  const f = h.fixture(t);
  const app = await f.launch({ profile: await f.profile() });
  const windowId = await app.windowId();
  const state = async (expected, what) =>
    waitFor(async () => (await app.session.execute(padlock))?.state === expected, {
      timeout: 10_000,
      what,
    });

  await x(h.display, 'xdotool', ['windowactivate', '--sync', windowId]);
  await state('running', 'the padlock to pulse in the focused window');
  assert.deepEqual(await app.session.execute(padlock), {
    name: 'pulse-soft',
    state: 'running',
    motion: null,
  });

  const other = await startDragSource(h.display, []);
  f.defer(() => other.stop());
  await x(h.display, 'xdotool', ['windowactivate', '--sync', other.windowId]);
  await state('paused', 'the pulse to pause under another focused window');

  await x(h.display, 'xdotool', ['windowactivate', '--sync', windowId]);
  await state('running', 'the pulse to go on with the focus back');

  await x(h.display, 'xdotool', ['windowminimize', '--sync', windowId]);
  await state('paused', 'the pulse to pause in the minimised window');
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
  const seen = await app.session.execute(
    `return { reduce: matchMedia('(prefers-reduced-motion: reduce)').matches, padlock: (() => {${padlock}})() };`,
  );
  assert.equal(seen.reduce, true);
  assert.equal(seen.padlock.name, 'none');
});
