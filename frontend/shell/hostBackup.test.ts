import { describe, expect, it, vi } from 'vitest';
import { beginHostBackup, HostBackupRefused } from './hostBackup';

const TOKEN = '0123456789abcdef0123456789abcdef';

interface Sent {
  url: string;
  method: string;
  body: unknown;
}

/** A fetch that answers from a table by method and address, and keeps what it was sent. */
function answering(answers: (sent: Sent) => Response | Promise<Response>) {
  const sent: Sent[] = [];
  const fetcher = vi.fn(async (url: string | URL | Request, init?: RequestInit) => {
    const request = { url: String(url), method: init?.method ?? 'GET', body: init?.body };
    sent.push(request);
    return answers(request);
  }) as unknown as typeof fetch;
  return { fetcher, sent };
}

const text = (status: number, body = '') => new Response(status === 204 ? null : body, { status });

describe('a backup handed to the host', () => {
  it('begins, sends its pieces in order and its header last, and answers the name it got', async () => {
    const { fetcher, sent } = answering(({ url }) => {
      if (url.startsWith('/backup/new')) return text(201, TOKEN);
      if (url.endsWith('/end')) return text(201, 'Personal (1).tkvault');
      return text(204);
    });
    const host = await beginHostBackup('Personal.tkvault', 251, fetcher);
    expect(host).not.toBeNull();
    const first = new Uint8Array([1, 2]);
    await host!.piece(first);
    await host!.piece(new Uint8Array([3]));
    expect(await host!.finish('{"format":…}\n')).toEqual({
      kind: 'finished',
      fileName: 'Personal (1).tkvault',
    });
    await host!.abandon(); // a finished backup is not dropped
    expect(sent.map(({ method, url }) => `${method} ${url}`)).toEqual([
      'POST /backup/new?header=251',
      `PUT /backup/${TOKEN}/0`,
      `PUT /backup/${TOKEN}/1`,
      `PUT /backup/${TOKEN}/end`,
    ]);
    expect(sent[0].body).toBe('Personal.tkvault');
    expect(sent[1].body).toBe(first);
  });

  it.each([
    ['a network failure (a browser)', () => Promise.reject(new TypeError('Load failed'))],
    ['a server that does not know the address', () => text(404, 'Not Found')],
    ['a server that takes no POST', () => text(405)],
    ['an answer that is no token', () => text(201, '<html>')],
  ])('is not there at %s', async (_case, answer) => {
    const { fetcher } = answering(answer);
    expect(await beginHostBackup('Personal.tkvault', 251, fetcher)).toBeNull();
  });

  it('that cannot be begun is a refusal with the host’s reason', async () => {
    const { fetcher } = answering(() => text(507, 'the file cannot be made: no room\n'));
    await expect(beginHostBackup('Personal.tkvault', 251, fetcher)).rejects.toEqual(
      new HostBackupRefused(507, 'the file cannot be made: no room'),
    );
  });

  it('ends at a refused piece, and a refused header is a failed download; a dropped one is told once', async () => {
    const { fetcher, sent } = answering(({ url, method }) => {
      if (url.startsWith('/backup/new')) return text(201, TOKEN);
      if (method === 'DELETE') return text(204);
      if (url.endsWith('/1')) return text(409, 'piece 1 came where piece 2 was due');
      if (url.endsWith('/end')) return text(400, 'the header does not fit the room kept for it');
      return text(204);
    });
    const refusing = (await beginHostBackup('V.tkvault', 251, fetcher))!;
    await refusing.piece(new Uint8Array([1]));
    await expect(refusing.piece(new Uint8Array([2]))).rejects.toMatchObject({
      status: 409,
      reason: 'piece 1 came where piece 2 was due',
    });
    await refusing.abandon(); // the host ended it already
    expect(sent.some(({ method }) => method === 'DELETE')).toBe(false);

    const badHeader = (await beginHostBackup('V.tkvault', 251, fetcher))!;
    expect(await badHeader.finish('x\n')).toEqual({
      kind: 'failed',
      fileName: 'V.tkvault',
      reason: 'the header does not fit the room kept for it',
    });

    const dropped = (await beginHostBackup('V.tkvault', 251, fetcher))!;
    await dropped.piece(new Uint8Array([1]));
    await dropped.abandon();
    await dropped.abandon();
    expect(sent.filter(({ method }) => method === 'DELETE').map(({ url }) => url)).toEqual([
      `/backup/${TOKEN}`,
    ]);
  });

  it('whose last answer is lost is neither done nor failed', async () => {
    const { fetcher } = answering(({ url }) =>
      url.endsWith('/end') ? Promise.reject(new TypeError('Load failed')) : text(201, TOKEN),
    );
    const host = (await beginHostBackup('V.tkvault', 251, fetcher))!;
    expect(await host.finish('x\n')).toEqual({ kind: 'unknown', fileName: 'V.tkvault' });
  });
});
