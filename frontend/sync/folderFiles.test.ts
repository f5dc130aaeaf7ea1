import { describe, expect, it } from 'vitest';
import { openPayload, sealPayload } from '../crypto/sealedPayload';
import {
  openLog,
  openObject,
  peekLog,
  sealLog,
  sealObject,
  SkippedFile,
  type SkipReason,
  type SyncLog,
  type SyncSealer,
} from './folderFiles';

const sealer: SyncSealer = {
  sealPayload,
  openPayload: (payload, passcode) => openPayload(payload, passcode),
};
const PASSCODE = 'correct horse battery';
const desk = 'a'.repeat(32);
const laptop = 'b'.repeat(32);

const log: SyncLog = {
  vault: 'Personal',
  machine: desk,
  sequence: 7,
  machineName: 'desk',
  changes: [
    {
      item: 'tavrin-mail',
      stamp: { wall: 1_800_000_000_000, count: 2, machine: desk },
      seen: { [desk]: { wall: 1_800_000_000_000, count: 2 }, [laptop]: { wall: 5, count: 0 } },
      object: 'c'.repeat(64),
    },
    {
      item: 'tavrin-old',
      stamp: { wall: 1_800_000_000_001, count: 0, machine: desk },
      seen: { [desk]: { wall: 1_800_000_000_001, count: 0 } },
      object: null,
    },
  ],
};

async function skipReason(read: Promise<unknown> | (() => unknown)): Promise<SkipReason | 'read'> {
  try {
    await (typeof read === 'function' ? read() : read);
    return 'read';
  } catch (error) {
    if (error instanceof SkippedFile) return error.reason;
    throw error;
  }
}

/** Every way of writing a text that a search of the folder's bytes should catch. */
function encodings(text: string): Uint8Array[] {
  const utf16 = new Uint8Array(text.length * 2);
  for (let i = 0; i < text.length; i += 1) utf16[i * 2] = text.charCodeAt(i);
  return [new TextEncoder().encode(text), utf16];
}

function holds(haystack: Uint8Array, needle: Uint8Array): boolean {
  outer: for (let i = 0; i + needle.length <= haystack.length; i += 1) {
    for (let j = 0; j < needle.length; j += 1) if (haystack[i + j] !== needle[j]) continue outer;
    return true;
  }
  return false;
}

describe("a sync folder's files", () => {
  it('reads back a log and an object as they were written, under the passcode alone', async () => {
    const text = await sealLog(log, PASSCODE, sealer);
    expect(peekLog(text)).toEqual({ vault: 'Personal', machine: desk, sequence: 7 });
    expect(await openLog(text, PASSCODE, sealer)).toEqual(log);

    const record = { name: 'Mail', category: 'Credential', note: 'ünïcödé ✓' };
    const { bytes, digest } = await sealObject(record, PASSCODE, sealer);
    expect(await openObject(bytes, digest, PASSCODE, sealer)).toEqual(record);
    expect(await skipReason(openLog(text, 'another passcode', sealer))).toBe('forged');
  });

  it('shows nothing of an item in the bytes it writes', async () => {
    const secrets = [
      'Mail of Ada',
      'ada@example.org',
      'Tr0ub4dor&3',
      'a private note',
      'Credential',
    ];
    const record = {
      name: secrets[0],
      user: secrets[1],
      password: secrets[2],
      note: secrets[3],
      category: secrets[4],
    };
    const { bytes } = await sealObject(record, PASSCODE, sealer);
    const logBytes = new TextEncoder().encode(
      await sealLog(
        { ...log, changes: [{ ...log.changes[0], item: 'tavrin-Mail of Ada' }] },
        PASSCODE,
        sealer,
      ),
    );
    for (const secret of secrets) {
      for (const needle of encodings(secret)) {
        expect(holds(bytes, needle), secret).toBe(false);
        expect(holds(logBytes, needle), secret).toBe(false);
      }
    }
  });

  it('skips, with the reason, a log that is damaged, foreign, newer or forged', async () => {
    const text = await sealLog(log, PASSCODE, sealer);
    const outer = JSON.parse(text);
    const otherSealed = JSON.parse(await sealLog({ ...log, sequence: 8 }, PASSCODE, sealer)).sealed;
    const cases: [string, string, SkipReason][] = [
      ['cut short by a sync tool still copying it', text.slice(0, text.length / 2), 'damaged'],
      ['empty', '', 'damaged'],
      [
        'another format',
        JSON.stringify({ ...outer, format: 'tavrin-kelmire-vault-archive' }),
        'foreign',
      ],
      ['a plain list', '[1, 2]', 'foreign'],
      ['a later version', JSON.stringify({ ...outer, version: 2 }), 'newer'],
      ['version zero', JSON.stringify({ ...outer, version: 0 }), 'damaged'],
      [
        'a machine id that names no machine',
        JSON.stringify({ ...outer, machine: '../x' }),
        'damaged',
      ],
      ['its readable vault name changed', JSON.stringify({ ...outer, vault: 'Work' }), 'forged'],
      ['its readable number changed', JSON.stringify({ ...outer, sequence: 8 }), 'forged'],
      [
        'another log sealed part under its header',
        JSON.stringify({ ...outer, sealed: otherSealed }),
        'forged',
      ],
      [
        'one byte of its sealed part changed',
        JSON.stringify({
          ...outer,
          sealed: {
            ...outer.sealed,
            ciphertext: `${outer.sealed.ciphertext[0] === 'A' ? 'B' : 'A'}${outer.sealed.ciphertext.slice(1)}`,
          },
        }),
        'forged',
      ],
    ];
    for (const [what, bad, reason] of cases) {
      expect(await skipReason(openLog(bad, PASSCODE, sealer)), what).toBe(reason);
    }
  });

  it('refuses a log whose sealed changes are malformed, though it opens', async () => {
    const forge = async (changes: unknown[]) =>
      JSON.stringify({
        ...JSON.parse(await sealLog(log, PASSCODE, sealer)),
        sealed: await sealPayload(
          JSON.stringify({
            vault: log.vault,
            machine: desk,
            sequence: 7,
            machineName: 'desk',
            changes,
          }),
          PASSCODE,
        ),
      });
    const good = { ...log.changes[0], stamp: { wall: 1_800_000_000_000, count: 2 } };
    expect(await skipReason(openLog(await forge([good]), PASSCODE, sealer))).toBe('read');
    const bad: [string, unknown][] = [
      ['no own stamp among the seen ones', { ...good, seen: { [laptop]: { wall: 1, count: 0 } } }],
      ['an object that is no digest', { ...good, object: '../../etc/passwd' }],
      ['a negative counter', { ...good, stamp: { wall: 1, count: -1 } }],
      ['no item', { ...good, item: '' }],
    ];
    for (const [what, change] of bad) {
      expect(await skipReason(openLog(await forge([change]), PASSCODE, sealer)), what).toBe(
        'forged',
      );
    }
  });

  it('skips an object whose bytes are not those its log names', async () => {
    const { bytes, digest } = await sealObject({ name: 'Mail' }, PASSCODE, sealer);
    const other = await sealObject({ name: 'Mail' }, PASSCODE, sealer);
    expect(await skipReason(openObject(bytes.slice(0, 40), digest, PASSCODE, sealer))).toBe(
      'damaged',
    );
    expect(await skipReason(openObject(other.bytes, digest, PASSCODE, sealer))).toBe('damaged');
  });
});
