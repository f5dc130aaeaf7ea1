// The window and the page in it, as a user finds them at start.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';

import { pageOrigin, useDisplay, waitFor, windowTitle, x } from './harness.mjs';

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
