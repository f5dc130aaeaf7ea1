// The window and the page in it, as a user finds them at start.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import {
  applicationId,
  pageOrigin,
  pageProcesses,
  startProgramDirectly,
  useDisplay,
  waitFor,
  windowTitle,
  x,
} from './harness.mjs';

const h = useDisplay(before, after, { windowManager: true });

test('the window opens at 800 x 600 inside, titled, with the page mounted on its own secure origin', async (t) => {
  const f = h.fixture(t);
  const app = await f.launch({ profile: await f.profile() });

  assert.deepEqual(await app.innerSize(), { width: 800, height: 600 });
  const windowId = await app.windowId();
  assert.equal(
    (await x(h.display, 'xdotool', ['getwindowname', windowId])).toString().trim(),
    windowTitle,
  );
  const props = (
    await x(h.display, 'xprop', [
      '-id',
      windowId,
      'WM_WINDOW_ROLE',
      'WM_CLASS',
      'WM_NORMAL_HINTS',
      '_NET_WM_ICON',
    ])
  ).toString();
  assert.match(props, /WM_WINDOW_ROLE\(STRING\) = "main"/);
  // the desktop entry finds its window by this class
  assert.match(props, /WM_CLASS\(STRING\) = "com\.tavrinkelmire\.Vault"/);
  assert.match(props, /_NET_WM_ICON\(CARDINAL\) =\s+Icon \(32 x 32\)/);
  assert.doesNotMatch(props, /maximum size/, 'the window has no maximum size');

  assert.equal(await app.session.title(), windowTitle);
  assert.equal(await app.session.url(), `${pageOrigin}/index.html`);
  const page = await app.session.execute(`return {
    origin: location.origin,
    secure: isSecureContext,
    subtle: typeof crypto.subtle?.deriveKey === 'function',
    rootChildren: document.getElementById('root').childElementCount,
    width: innerWidth,
    height: innerHeight,
    scripts: [...document.scripts].map((s) => s.src),
  };`);
  assert.equal(page.origin, pageOrigin);
  assert.equal(page.secure, true);
  assert.equal(page.subtle, true);
  assert.ok(page.rootChildren > 0);
  assert.deepEqual([page.width, page.height], [800, 600]);
  assert.ok(
    page.scripts.every((src) => src.startsWith(`${pageOrigin}/assets/`)),
    page.scripts.join(),
  );

  // what X shows of the window is the drawn page, not an empty surface
  // (the first frame can reach X a little after the page reports itself mounted)
  const shot = join(app.runDir, 'window.png');
  await waitFor(
    async () => {
      await app.screenshot(shot);
      return Number((await x(h.display, 'identify', ['-format', '%k', shot])).toString()) > 2;
    },
    { timeout: 20_000, interval: 250, what: 'the window to show the drawn page' },
  );
});

test('the origin answers every path from memory: files by path, the page for anything else, a used-up drop address with 404', async (t) => {
  const f = h.fixture(t);
  const app = await f.launch({ profile: await f.profile() });
  const answers = await app.session.evaluate(`async () => {
    const get = async (path) => {
      const r = await fetch(path);
      const body = await r.text();
      return { status: r.status, type: r.headers.get('content-type'), cors: r.headers.get('access-control-allow-origin'), page: body.includes('<div id="root">') };
    };
    const script = [...document.scripts].find((s) => s.src)?.getAttribute('src');
    return {
      root: await get('/'),
      unknown: await get('/no/such/place'),
      script: await get(script + '?v=1#top'),
      drop: await get('/__drop/0123456789abcdef0123456789abcdef'),
    };
  }`);
  assert.deepEqual(answers.root, { status: 200, type: 'text/html', cors: pageOrigin, page: true });
  assert.deepEqual(answers.unknown, {
    status: 200,
    type: 'text/html',
    cors: pageOrigin,
    page: true,
  });
  assert.deepEqual(answers.script, {
    status: 200,
    type: 'text/javascript',
    cors: pageOrigin,
    page: false,
  });
  assert.equal(answers.drop.status, 404);
});

test('the window is resizable and the page follows its size', async (t) => {
  const f = h.fixture(t);
  const app = await f.launch({ profile: await f.profile() });
  await x(h.display, 'xdotool', ['windowsize', await app.windowId(), '700', '500']);
  await waitFor(async () => (await app.session.execute('return innerWidth')) === 700, {
    what: 'the page to be 700 px wide',
  });
  assert.deepEqual(await app.innerSize(), { width: 700, height: 500 });
});

test('zoom keys and Ctrl+wheel reach the page but never zoom it', async (t) => {
  const f = h.fixture(t);
  const app = await f.launch({ profile: await f.profile() });
  const windowId = await app.windowId();
  await x(h.display, 'xdotool', ['windowactivate', '--sync', windowId]);
  await x(h.display, 'xdotool', ['mousemove', '--window', windowId, '400', '300', 'click', '1']);
  await app.session.execute(`
    window.__seen = [];
    addEventListener('keydown', (e) => e.ctrlKey && __seen.push('key ' + e.key), true);
    addEventListener('wheel', (e) => __seen.push(e.ctrlKey ? 'wheel' : 'plain wheel'), { capture: true, passive: true });`);
  // The first wheel steps after the pointer arrives are lost under Xvfb (the scroll baseline
  // is being set); go on once a plain step has reached the page.
  await waitFor(
    async () => {
      await x(h.display, 'xdotool', ['click', '5', 'click', '4']);
      return (await app.session.execute('return __seen')).includes('plain wheel');
    },
    { timeout: 10_000, interval: 200, what: 'wheel steps to reach the page' },
  );
  const gestures = [
    { xdotool: ['key', 'ctrl+plus'], seen: 'key +' },
    { xdotool: ['key', 'ctrl+equal'], seen: 'key =' },
    { xdotool: ['key', 'ctrl+minus'], seen: 'key -' },
    { xdotool: ['key', 'ctrl+KP_Add'], seen: 'key +' },
    { xdotool: ['keydown', 'ctrl', 'click', '4', 'click', '4', 'keyup', 'ctrl'], seen: 'wheel' },
    { xdotool: ['keydown', 'ctrl', 'click', '5', 'click', '5', 'keyup', 'ctrl'], seen: 'wheel' },
  ];
  for (const gesture of gestures) {
    await app.session.execute('__seen.length = 0');
    await x(h.display, 'xdotool', gesture.xdotool);
    await waitFor(async () => (await app.session.execute('return __seen')).includes(gesture.seen), {
      timeout: 3_000,
      what: `the page to see "${gesture.seen}" from xdotool ${gesture.xdotool.join(' ')}`,
    });
    const view = await app.session.execute(
      'return { width: innerWidth, ratio: devicePixelRatio, scale: visualViewport.scale }',
    );
    assert.deepEqual(
      view,
      { width: 800, ratio: 1, scale: 1 },
      `after xdotool ${gesture.xdotool.join(' ')}`,
    );
  }
});

// theme.css: the page's colour, and its muted text, which only the page draws (the volumes'
// heading, the notice)
const PAGE_COLOUR = '#1a1a2e';
const MUTED_TEXT = '#90a1b9';

/** Pixels of the picture `shot` within 5 % of `colour`. */
async function pixelsNear(shot, colour) {
  const out = await x(h.display, 'convert', [
    shot,
    '-alpha',
    'off',
    '-fuzz',
    '5%',
    '-transparent',
    colour,
    '-alpha',
    'extract',
    '-negate',
    '-format',
    '%[fx:round(mean*w*h)]',
    'info:',
  ]);
  return Number(out.toString());
}

/** Pixels that differ by more than 3 % between the same `crop` (WxH+X+Y) of two pictures. */
async function differingPixels(a, b, crop) {
  const args = ['-metric', 'AE', '-fuzz', '3%', `${a}[${crop}]`, `${b}[${crop}]`, 'null:'];
  // compare answers on its error output, with status 1 when the pictures differ at all
  const answer = await x(h.display, 'compare', args).then(
    () => '0',
    (error) => /\n([\d.e+]+)\s*$/.exec(error.message)?.[1] ?? 'NaN',
  );
  return Number(answer);
}

test("until the page has drawn, the window shows the launchpad's look, and the page takes its place without a jump", async (t) => {
  // the default size, where the column starts at its padding; a narrow, tall window (the
  // smaller heading) and one of odd sides, where the page centres the mark at half pixels
  for (const [width, height] of [
    [800, 600],
    [640, 860],
    [1023, 901],
  ]) {
    await t.test(`${width} x ${height}`, async (t) => {
      const f = h.fixture(t);
      const profile = await f.profile();
      await mkdir(join(profile.configHome, applicationId), { recursive: true });
      await writeFile(
        join(profile.configHome, applicationId, 'window-state.ini'),
        `[window]\nwidth=${width}\nheight=${height}\nmaximized=false\n`,
      );
      const app = startProgramDirectly({
        display: h.display,
        profile,
        extraEnv: { G_MESSAGES_DEBUG: 'all' },
      });
      f.defer(() => app.stop());
      // the page's process held before it can draw, so the host's picture stays on screen
      const held = await waitFor(
        async () => {
          const pids = await pageProcesses(app.pid);
          return pids.length ? pids : null;
        },
        { timeout: 30_000, interval: 5, what: "the page's process to start" },
      );
      for (const pid of held) process.kill(pid, 'SIGSTOP');
      const resume = () => held.forEach((pid) => process.kill(pid, 'SIGCONT'));
      f.defer(async () => {
        try {
          resume();
        } catch {
          // already gone with the program
        }
      });
      const id = await waitFor(
        async () =>
          (
            await x(h.display, 'xdotool', ['search', '--onlyvisible', '--name', `^${windowTitle}$`])
              .then(String)
              .catch(() => '')
          )
            .trim()
            .split('\n')[0] || null,
        { what: 'the window to show' },
      );
      const picture = join(profile.root, 'picture.png');
      const shot = (path) => x(h.display, 'import', ['-window', id, path]);
      await waitFor(
        async () => {
          await shot(picture);
          return (await pixelsNear(picture, PAGE_COLOUR)) > (width * height) / 4;
        },
        { timeout: 20_000, what: "the window to show the launchpad's backdrop" },
      );
      // the backdrop and the mark, and nothing of the page's yet
      assert.equal(await pixelsNear(picture, MUTED_TEXT), 0, 'the page is held');
      assert.ok((await pixelsNear(picture, '#efc07b')) > 40, 'the padlock in the accent');

      resume();
      const page = join(profile.root, 'page.png');
      await waitFor(
        async () => {
          await shot(page);
          return (await pixelsNear(page, MUTED_TEXT)) > 150;
        },
        { timeout: 30_000, what: "the page's launchpad to show" },
      );
      const placed = await waitFor(
        () =>
          /The first picture's mark was at ([\d.]+), ([\d.]+); the page's top at ([\d.-]+)/.exec(
            app.output(),
          ),
        { what: 'the host to hear that the page has drawn' },
      );
      const [markX, markY, pageTop] = placed.slice(1).map(Number);
      assert.ok(
        Math.abs(markY - pageTop) <= 0.5,
        `the picture's mark at ${markY}, the page's at ${pageTop}`,
      );
      assert.doesNotMatch(app.output(), /the window jumped/);

      // What the page drew where the host had drawn: the mark's box with its border and glow on
      // either side of the padlock (which pulses in the page), the padding down the left edge,
      // and the backdrop above the mark, the accent line included.
      const glow = 15;
      const regions = [
        [
          'the mark, left of the padlock',
          `${glow + 12}x${56 + 2 * glow}+${markX - glow}+${markY - glow}`,
        ],
        [
          'the mark, right of the padlock',
          `${glow + 12}x${56 + 2 * glow}+${markX + 44}+${markY - glow}`,
        ],
        ['the padding along the left edge', `16x${height}+0+0`],
        ['the backdrop above the mark', `${width}x${Math.max(2, markY - glow)}+0+0`],
      ];
      for (const [what, crop] of regions) {
        const [w, hgt] = crop.split('+')[0].split('x').map(Number);
        const differing = await differingPixels(picture, page, crop);
        assert.ok(differing <= w * hgt * 0.02, `${what} (${crop}): ${differing} pixels differ`);
      }
    });
  }
});
