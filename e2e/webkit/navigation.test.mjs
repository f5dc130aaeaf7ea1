// The window shows the page and nothing else: whatever the page (or a stray click) asks,
// the web view stays on its origin and no second window opens.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { pageOrigin, sleep, useDisplay, waitFor, windowTitle, x } from './harness.mjs';

const h = useDisplay(before, after);

async function visibleWindowCount() {
  const out = await x(h.display, 'xdotool', ['search', '--onlyvisible', '--name', '.']).catch(() =>
    Buffer.from(''),
  );
  const names = [];
  for (const id of out.toString().split('\n').filter(Boolean)) {
    names.push(
      (await x(h.display, 'xdotool', ['getwindowname', id]).catch(() => Buffer.from('')))
        .toString()
        .trim(),
    );
  }
  return names.filter((n) => n === windowTitle).length;
}

const refused = [
  { name: 'a script to another web origin', script: `location.href = 'https://example.com/'` },
  { name: 'a script to a local file', script: `location.href = 'file:///etc/hostname'` },
  {
    name: 'a script to another host of the page scheme',
    script: `location.href = 'tavrin://other.localhost/index.html'`,
  },
  {
    name: 'a script to a host that only starts like the page',
    script: `location.href = 'tavrin://app.localhost.example/'`,
  },
  { name: 'a data: document', script: `location.href = 'data:text/html,<h1>elsewhere</h1>'` },
  {
    name: 'a form posted elsewhere',
    script: `const form = document.createElement('form'); form.method = 'post'; form.action = 'https://example.com/collect'; document.body.append(form); form.submit();`,
  },
  {
    name: 'a link with target _blank',
    script: `const a = document.createElement('a'); a.href = '${pageOrigin}/index.html'; a.target = '_blank'; document.body.append(a); a.click();`,
  },
  {
    name: 'a link to another origin',
    script: `const a = document.createElement('a'); a.href = 'https://example.com/'; document.body.append(a); a.click();`,
  },
];

test('navigation away from the page is refused and no window opens', async (t) => {
  const f = h.fixture(t);
  const app = await f.launch({ profile: await f.profile() });
  const start = await app.session.url();
  assert.equal(start, `${pageOrigin}/index.html`);
  for (const c of refused) {
    // a marker in the document shows whether it was replaced, even by a load that failed
    await app.session.execute(`window.__stayed = ${JSON.stringify(c.name)};`);
    await app.session.execute(c.script);
    await sleep(400);
    assert.equal(await app.session.url(), start, c.name);
    assert.equal(
      await app.session.execute('return window.__stayed'),
      c.name,
      `${c.name}: the document was replaced`,
    );
    assert.equal(await visibleWindowCount(), 1, `${c.name}: a window opened`);
  }
  assert.equal(await app.session.execute(`return window.open('https://example.com/')`), null);
  assert.equal(await app.session.execute(`return window.open('${pageOrigin}/index.html')`), null);
  await sleep(300);
  assert.equal(await visibleWindowCount(), 1);
});

test('navigation within the page origin still works', async (t) => {
  const f = h.fixture(t);
  const app = await f.launch({ profile: await f.profile() });
  await app.session.execute(`location.hash = '#vaults'`);
  await waitFor(async () => (await app.session.url()) === `${pageOrigin}/index.html#vaults`, {
    what: 'the fragment',
  });

  await app.session.execute(`window.__old = true; location.href = '${pageOrigin}/again?fresh=1'`);
  await waitFor(async () => (await app.session.url()) === `${pageOrigin}/again?fresh=1`, {
    what: 'the same-origin load',
  });
  await waitFor(
    async () =>
      app.session.execute(
        `return window.__old === undefined && document.getElementById('root')?.childElementCount > 0`,
      ),
    {
      what: 'the page to load again',
    },
  );
});
