import { describe, expect, it, vi } from 'vitest';
import { createSyncFolderHost, NoSyncHost, SyncHostRefusal } from './syncFolderHost';

const FOLDER = '0123456789abcdef0123456789abcdef';
const MACHINE = 'a'.repeat(32);

type Answer = Record<string, string>;

/**
 * A stand-in for the host's relay: cancels the sync words and answers each with `respond`,
 * after an unrelated answer for another request, as a busy host might.
 */
function fakeHost(respond: (word: string, asked: { request: string; folder?: string }) => Answer) {
  const target = new EventTarget();
  const heard: string[] = [];
  for (const word of ['choose', 'forget', 'follow', 'unfollow']) {
    target.addEventListener(`tavrin-host-sync-${word}`, (event) => {
      event.preventDefault();
      const asked = JSON.parse((event as CustomEvent<string>).detail) as {
        request: string;
        folder?: string;
      };
      heard.push(`${word} ${asked.folder ?? ''}`.trim());
      const tell = (answer: Answer) =>
        target.dispatchEvent(
          new CustomEvent('tavrin-host-sync', { detail: JSON.stringify(answer) }),
        );
      queueMicrotask(() => {
        tell({ request: 'someone-else', state: 'refused', reason: 'not yours' });
        tell({ request: asked.request, folder: '', name: '', reason: '', ...respond(word, asked) });
      });
    });
  }
  const changed = (folder: string) =>
    target.dispatchEvent(new CustomEvent('tavrin-sync-changed', { detail: folder }));
  return { target, heard, changed };
}

function answeringFetch(status: number, body: BodyInit | null = null) {
  return vi.fn<typeof fetch>(async () => new Response(status === 201 ? null : body, { status }));
}

describe('the sync words', () => {
  it('fail as having no host where nobody takes them, as in a browser', async () => {
    const host = createSyncFolderHost({ target: new EventTarget() });
    await expect(host.choose()).rejects.toBeInstanceOf(NoSyncHost);
    await expect(host.forget(FOLDER)).rejects.toBeInstanceOf(NoSyncHost);
    await expect(host.follow(FOLDER, () => {})).rejects.toBeInstanceOf(NoSyncHost);
  });

  it('take the answer to their own request, whatever the host answers in between', async () => {
    const cases: { answer: Answer; expected: unknown }[] = [
      {
        answer: { state: 'chosen', folder: FOLDER, name: '/home/me/Sync', machine: 'desk' },
        expected: { folder: FOLDER, name: '/home/me/Sync', machine: 'desk' },
      },
      { answer: { state: 'cancelled' }, expected: null },
    ];
    for (const { answer, expected } of cases) {
      const { target } = fakeHost(() => answer);
      await expect(createSyncFolderHost({ target }).choose()).resolves.toEqual(expected);
    }
  });

  it("give the host's reason when it refuses, and send no word for an id that is none", async () => {
    const { target, heard } = fakeHost(() => ({ state: 'refused', reason: 'unknown sync folder' }));
    const host = createSyncFolderHost({ target });
    await expect(host.forget(FOLDER)).rejects.toThrow('unknown sync folder');
    await expect(host.choose()).rejects.toBeInstanceOf(SyncHostRefusal);
    await expect(host.forget('../home')).rejects.toBeInstanceOf(SyncHostRefusal);
    expect(heard).toEqual([`forget ${FOLDER}`, 'choose']);
  });
});

describe('following a folder', () => {
  it("hears only its own folder's changes, and nothing once it stopped", async () => {
    const { target, heard, changed } = fakeHost((word) => ({
      state: word === 'follow' ? 'following' : 'stopped',
    }));
    const onChange = vi.fn();
    const stop = await createSyncFolderHost({ target }).follow(FOLDER, onChange);
    changed(FOLDER);
    changed('f'.repeat(32));
    expect(onChange).toHaveBeenCalledTimes(1);
    await stop();
    await stop();
    changed(FOLDER);
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(heard).toEqual([`follow ${FOLDER}`, `unfollow ${FOLDER}`]);
  });

  it('hears nothing when the host refused to follow', async () => {
    const { target, changed } = fakeHost(() => ({ state: 'refused', reason: 'cannot watch' }));
    const onChange = vi.fn();
    await expect(createSyncFolderHost({ target }).follow(FOLDER, onChange)).rejects.toThrow(
      'cannot watch',
    );
    changed(FOLDER);
    expect(onChange).not.toHaveBeenCalled();
  });
});

describe('the files', () => {
  it('are addressed inside the folder, and a name that could leave it is never fetched', async () => {
    const fetch = answeringFetch(200, 'bytes');
    const host = createSyncFolderHost({ target: new EventTarget(), fetch });
    await host.read(FOLDER, `${MACHINE}/0000000001.sync-conflict #1.tklog`);
    expect(fetch.mock.calls[0][0]).toBe(
      `/sync/${FOLDER}/${MACHINE}/0000000001.sync-conflict%20%231.tklog`,
    );
    const refused: [string, string][] = [
      [FOLDER, `${MACHINE}/../../etc/passwd`],
      [FOLDER, `../${MACHINE}/0000000001.tklog`],
      [FOLDER, '0000000001.tklog'],
      [FOLDER, `${MACHINE.toUpperCase()}/0000000001.tklog`],
      ['..', `${MACHINE}/0000000001.tklog`],
    ];
    for (const [folder, name] of refused) {
      await expect(host.read(folder, name), name).rejects.toBeInstanceOf(SyncHostRefusal);
    }
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it('tell a name already taken from a failed write, which carries the reason', async () => {
    const name = `${MACHINE}/0000000001.tklog`;
    const write = (fetch: typeof globalThis.fetch) =>
      createSyncFolderHost({ target: new EventTarget(), fetch }).write(
        FOLDER,
        name,
        new Uint8Array([1, 2]),
      );
    const put = answeringFetch(201);
    await expect(write(put)).resolves.toBe('written');
    expect(put.mock.calls[0][1]).toMatchObject({ method: 'PUT', body: new Uint8Array([1, 2]) });
    await expect(write(answeringFetch(409, 'a file of that name is already there'))).resolves.toBe(
      'exists',
    );
    const full = write(answeringFetch(507, 'there is not enough free space in the sync folder'));
    await expect(full).rejects.toThrow('not enough free space');
    await expect(full).rejects.toMatchObject({ status: 507 });
  });

  it('list only entries of the shape the host lists', async () => {
    const good = { name: `${MACHINE}/0000000001.tklog`, size: 3, modified: 1797547286486 };
    const listing = {
      files: [good, { name: '../x', size: 1, modified: 1 }, { name: good.name, size: '3' }, null],
    };
    const fetch = answeringFetch(200, JSON.stringify(listing));
    await expect(
      createSyncFolderHost({ target: new EventTarget(), fetch }).list(FOLDER),
    ).resolves.toEqual([good]);
    expect(fetch.mock.calls[0][0]).toBe(`/sync/${FOLDER}/`);
  });
});
