// The workspace in the real program: files imported through the picker and dragged in from
// another program, then found, filtered, sorted and deleted; both layouts, switched at 768 px.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';

import {
  dragWithPointer,
  KEY,
  startDragSource,
  useDisplay,
  waitFor,
  windowGeometry,
  x,
} from './harness.mjs';
import { createVault, openVaultMenu, pageOf, saveScreen } from './pageProbes.mjs';

const h = useDisplay(before, after, { windowManager: true });

const { BACKSPACE, CONTROL, ESCAPE, RELEASE } = KEY;

const cardNames = (session) =>
  session.execute(
    `return [...document.querySelectorAll('#item-list-title + div h3')].map((h) => h.textContent);`,
  );

async function waitCards(session, expected, what) {
  await waitFor(async () => JSON.stringify(await cardNames(session)) === JSON.stringify(expected), {
    timeout: 20_000,
    what: `${what}: cards ${JSON.stringify(expected)}`,
  }).catch(async (error) => {
    error.message += ` (shown: ${JSON.stringify(await cardNames(session))})`;
    throw error;
  });
}

/** Options of a closed list have no box of their own, so they are chosen without a visibility wait. */
async function chooseSort(session, value) {
  await session.click(await session.findElement(`#select-workspace-sort option[value="${value}"]`));
}

async function resizeTo(app, width, height = 600) {
  const windowId = await app.windowId();
  await x(h.display, 'xdotool', ['windowsize', '--sync', windowId, String(width), String(height)]);
  let seen;
  await waitFor(
    async () =>
      (seen = await app.session.execute('return `${innerWidth} x ${innerHeight}`;')) ===
      `${width} x ${height}`,
    { what: `the page to be ${width} x ${height} px` },
  ).catch((error) => {
    error.message += ` (it is ${seen} px)`;
    throw error;
  });
}

test('files picked and dragged in are found, filtered, sorted and deleted', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const files = {
    picked: join(profile.root, 'tax report.pdf'),
    one: join(profile.root, 'dragged photo.jpg'),
    two: join(profile.root, 'dragged notes.txt'),
  };
  await writeFile(files.picked, Buffer.alloc(1536, 7));
  await writeFile(files.one, Buffer.from('not really a jpeg'));
  await writeFile(files.two, Buffer.from('two lines\nof notes\n'));

  const app = await f.launch({ profile });
  const { session } = app;
  const page = pageOf(session);
  await page.waitText('SECURE VOLUMES (0)');
  await createVault(page, 'Drop_Zone', 'a long enough passcode');
  await page.waitText('SECURE MOUNTED DIRECTORIES (0)');

  // the general picker, given a file as a user would choose it
  await session.sendKeys(await session.findElement('#workspace-native-file-picker'), files.picked);
  await waitCards(session, ['tax report.pdf'], 'after the picker');
  await page.waitText('1.5 KB used');

  // a real drag of two files from another program onto the drop zone
  await session.execute(
    `document.getElementById('file-dropzone').scrollIntoView({ block: 'center' });`,
  );
  const zone = await page.state('#file-dropzone', 'rect');
  const source = await startDragSource(h.display, [files.one, files.two]);
  f.defer(() => source.stop());
  const target = await windowGeometry(h.display, await app.windowId());
  await dragWithPointer(h.display, source.center, {
    x: Math.round(target.x + zone.x + zone.width / 2),
    y: Math.round(target.y + zone.y + zone.height / 2),
  });
  await waitCards(
    session,
    ['dragged notes.txt', 'dragged photo.jpg', 'tax report.pdf'],
    'after the drop',
  );
  assert.equal(await page.state('#file-dropzone', 'shown'), true);
  const zoneClass = await session.execute(
    `return document.getElementById('file-dropzone').className;`,
  );
  assert.ok(!zoneClass.includes('bg-accent/10'), 'the drag look ends with the drop');
  await page.waitText(
    'Encrypted & stored [dragged notes.txt] (0.0 KB) as AES-256 block under [File].',
  );

  await page.type('#input-workspace-search', 'DRAGGED');
  await waitCards(session, ['dragged notes.txt', 'dragged photo.jpg'], 'after the search');
  // select all and delete, as a user empties the box (typing, so the page sees each change)
  await page.type('#input-workspace-search', `${CONTROL}a${RELEASE}${BACKSPACE}`);
  await waitCards(
    session,
    ['dragged notes.txt', 'dragged photo.jpg', 'tax report.pdf'],
    'with the search emptied',
  );
  await page.click('#btn-filter-category-Image');
  await waitCards(session, ['dragged photo.jpg'], 'under the Image filter');
  await page.click('#btn-filter-category-All');
  await chooseSort(session, 'alpha-asc');
  await waitCards(
    session,
    ['dragged notes.txt', 'dragged photo.jpg', 'tax report.pdf'],
    'sorted A-Z',
  );
  await chooseSort(session, 'alpha-desc');
  await waitCards(
    session,
    ['tax report.pdf', 'dragged photo.jpg', 'dragged notes.txt'],
    'sorted Z-A',
  );
  await session.execute(`document.getElementById('item-list-title').scrollIntoView();`);
  await saveScreen(app, 'workspace-items-800');

  const pdfId = await session.execute(
    `return [...document.querySelectorAll('article')].find((a) => a.textContent.includes('tax report.pdf')).querySelector('[id^="btn-delete-item-"]').id;`,
  );
  await page.click(`#${pdfId}`);
  await page.waitText('Are you sure you want to delete "tax report.pdf" permanently?');
  await page.click('#btn-dialog-confirm');
  await waitCards(session, ['dragged photo.jpg', 'dragged notes.txt'], 'after the deletion');
  await page.waitText('Shredded item block: [tax report.pdf] permanently from disk sector.');
});

test('the layouts switch at 768 px and keep every setting', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const paths = ['first.txt', 'second.png'].map((name) => join(profile.root, name));
  for (const path of paths) await writeFile(path, Buffer.from(path));
  const app = await f.launch({ profile });
  const { session } = app;
  const page = pageOf(session);
  await page.waitText('SECURE VOLUMES (0)');
  await createVault(page, 'Two_Layouts', 'short');
  await session.sendKeys(
    await session.findElement('#workspace-native-file-picker'),
    paths.join('\n'),
  );
  await waitCards(session, ['second.png', 'first.txt'], 'after the picker');
  await chooseSort(session, 'alpha-desc');

  // narrow below 768 px: header, tabs, pills and the import button; no drop zone, no sidebar
  await resizeTo(app, 767);
  for (const id of [
    '#btn-mobile-tab-vault',
    '#btn-mobile-quick-filter-All',
    '#btn-mobile-import-file',
  ])
    await page.waitShown(id);
  for (const id of ['#file-dropzone', '#btn-disconnect-vault']) await page.waitShown(id, false);
  assert.equal((await page.state('#btn-mobile-tab-vault', 'text')).trim(), 'Vault Items (2)');
  await saveScreen(app, 'workspace-narrow-767');
  await page.click('#btn-mobile-tab-sidebar');
  await page.waitShown('#btn-disconnect-vault');
  await saveScreen(app, 'workspace-narrow-sidebar-767');
  await page.click('#btn-mobile-tab-vault');

  // wide from 768 px, with the same settings
  await resizeTo(app, 768);
  for (const id of ['#file-dropzone', '#btn-disconnect-vault']) await page.waitShown(id);
  for (const id of [
    '#btn-mobile-tab-vault',
    '#btn-mobile-quick-filter-All',
    '#btn-mobile-import-file',
  ])
    await page.waitShown(id, false);
  assert.equal(await page.state('#select-workspace-sort', 'value'), 'alpha-desc');
  await saveScreen(app, 'workspace-wide-768');
});

/** The colour of one pixel of a PNG, as "rrggbb". */
async function pixel(path, px, py) {
  const out = await x(h.display, 'convert', [
    path,
    '-crop',
    `1x1+${Math.round(px)}+${Math.round(py)}`,
    '-format',
    '%[hex:p{0,0}]',
    'info:',
  ]);
  return out.toString().trim().toLowerCase().slice(0, 6);
}

const near = (hex, expected, tolerance = 6) =>
  [0, 2, 4].every(
    (i) =>
      Math.abs(parseInt(hex.slice(i, i + 2), 16) - parseInt(expected.slice(i, i + 2), 16)) <=
      tolerance,
  );

test('the first window shows every category row, a short one keeps the menu and lock in reach, the sort control wears the theme, A-Z holds under a C locale', async (t) => {
  const f = h.fixture(t);
  const profile = await f.profile();
  const paths = ['Zeta.txt', 'beta.txt', 'alpha.txt'].map((name) => join(profile.root, name));
  for (const path of paths) await writeFile(path, Buffer.from(path));
  // a minimal install's locale: the engine's own collation of it is code-point order
  const app = await f.launch({ profile, extraEnv: { LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' } });
  const { session } = app;
  const page = pageOf(session);
  await page.waitText('SECURE VOLUMES (0)');
  await createVault(page, 'Short_Window', 'short');
  await session.sendKeys(
    await session.findElement('#workspace-native-file-picker'),
    paths.join('\n'),
  );
  await waitCards(session, ['alpha.txt', 'beta.txt', 'Zeta.txt'], 'after the picker');
  await chooseSort(session, 'alpha-asc');
  await waitCards(session, ['alpha.txt', 'beta.txt', 'Zeta.txt'], 'sorted A-Z');
  await chooseSort(session, 'alpha-desc');
  await waitCards(session, ['Zeta.txt', 'beta.txt', 'alpha.txt'], 'sorted Z-A');

  for (const height of [600, 500]) {
    await resizeTo(app, 800, height);
    const layout = await session.execute(`
      const box = (element) => element.getBoundingClientRect().toJSON();
      const aside = document.querySelector('aside');
      const nav = aside.querySelector('nav');
      return {
        height: innerHeight,
        sidebar: box(aside),
        list: box(nav),
        rows: [...nav.querySelectorAll('[id^="btn-filter-category-"]')].map(box),
        lock: box(document.getElementById('btn-disconnect-vault')),
        menu: box(document.getElementById('btn-transfer-menu')),
        sidebarScrolls: aside.scrollHeight > aside.clientHeight,
        listScrolls: nav.scrollHeight > nav.clientHeight,
      };`);
    const where = `at 800 x ${height}: ${JSON.stringify(layout)}`;
    assert.equal(layout.height, height);
    const inside = (inner, outer) =>
      inner.top >= outer.top &&
      inner.bottom <= outer.bottom &&
      inner.left >= outer.left &&
      inner.right <= outer.right;
    const screen = { top: 0, left: 0, bottom: height, right: 800 };
    for (const button of [layout.lock, layout.menu]) {
      assert.ok(inside(button, screen) && inside(button, layout.sidebar), where);
    }
    assert.equal(layout.sidebarScrolls, false, where);
    if (height === 600) {
      // the first start's size: every row (All and the four categories) on screen, unscrolled
      assert.equal(layout.listScrolls, false, where);
      assert.equal(layout.rows.length, 5, where);
      for (const row of layout.rows) {
        assert.ok(
          inside(row, layout.list) && inside(row, layout.sidebar) && inside(row, screen),
          where,
        );
      }
    } else {
      // shorter: the list gives way, so the storage block, the menu and the lock stay
      assert.equal(layout.listScrolls, true, where);
    }
    await saveScreen(app, `workspace-short-800x${height}`);

    // the menu opens above its button, whole in the window and the sidebar; Escape closes it
    await openVaultMenu(page);
    const items = await session.execute(
      `return [...document.querySelectorAll('#transfer-menu [role="menuitem"]')].map((item) => item.getBoundingClientRect().toJSON());`,
    );
    assert.equal(items.length, 4);
    for (const item of items) {
      assert.ok(
        inside(item, screen) && inside(item, layout.sidebar),
        `${where} ${JSON.stringify(item)}`,
      );
    }
    await saveScreen(app, `workspace-menu-800x${height}`);
    await session.sendKeys(await session.activeElement(), ESCAPE);
    await page.waitShown('#transfer-menu', false);
    assert.equal(await page.state('#btn-transfer-menu', 'focused'), true);
  }

  // the closed sort control is drawn by the page on the input colour, not in the engine's grey
  await resizeTo(app, 800, 600);
  await session.execute(
    `document.getElementById('select-workspace-sort').scrollIntoView({ block: 'center' });`,
  );
  const sort = await page.state('#select-workspace-sort', 'rect');
  const shot = join(app.runDir, 'sort.png');
  await waitFor(
    async () => {
      await app.pageScreenshot(shot);
      return near(await pixel(shot, sort.x + 4, sort.y + sort.height / 2), '12192c');
    },
    { timeout: 10_000, what: 'the sort control on the input colour' },
  ).catch(async (error) => {
    error.message += ` (the pixel is #${await pixel(shot, sort.x + 4, sort.y + sort.height / 2)})`;
    throw error;
  });
});
