// One way for a flow's test to hold crypto back: the real sealer runs, and a test may hold its
// answers until it lets them go (to act while a flow waits), or make a call fail. A test file
// puts it in place with (the mock runs before the file's imports, so it imports this itself)
//
//   vi.mock('../crypto/sealedPayload', async (importOriginal) =>
//     (await import('../testing/cryptoHold')).holdableCrypto(importOriginal),
//   );
//
// and resets it with `resetCryptoHold()` before each test.
import { expect, vi } from 'vitest';
import type * as SealedPayloadModule from '../crypto/sealedPayload';
import type { SealedPayload } from '../crypto/sealedPayload';

type SealedPayloadExports = typeof SealedPayloadModule;

export const cryptoHold = {
  /** while true, every seal and open waits to be released, in the order they were called */
  holding: false,
  /** the releases of the calls held so far */
  held: [] as Array<() => void>,
  /** a call by name ('sealPayload', 'openPayload') rejects with this instead */
  failures: new Map<string, unknown>(),
  /** '<name> begun' and '<name> finished' of every call, in the order they happened */
  events: [] as string[],
  /** every payload a seal made */
  sealed: [] as SealedPayload[],
};

export function resetCryptoHold(): void {
  cryptoHold.holding = false;
  cryptoHold.held = [];
  cryptoHold.failures.clear();
  cryptoHold.events = [];
  cryptoHold.sealed = [];
}

/** The module's mock: the real one, with its seal and open holdable and failable. */
export async function holdableCrypto(
  importOriginal: () => Promise<SealedPayloadExports>,
): Promise<SealedPayloadExports> {
  const real = await importOriginal();
  const holdable =
    <A extends unknown[], R>(name: string, operation: (...args: A) => Promise<R>) =>
    async (...args: A): Promise<R> => {
      cryptoHold.events.push(`${name} begun`);
      const failure = cryptoHold.failures.get(name);
      const result = failure === undefined ? operation(...args) : Promise.reject(failure);
      if (cryptoHold.holding) await new Promise<void>((release) => cryptoHold.held.push(release));
      try {
        const value = await result;
        if (name === 'sealPayload') cryptoHold.sealed.push(value as SealedPayload);
        return value;
      } finally {
        cryptoHold.events.push(`${name} finished`);
      }
    };
  return {
    ...real,
    sealPayload: holdable('sealPayload', real.sealPayload) as SealedPayloadExports['sealPayload'],
    openPayload: holdable('openPayload', real.openPayload) as SealedPayloadExports['openPayload'],
  };
}

/** Waits until `count` calls are held. */
export async function heldCalls(count: number): Promise<void> {
  await vi.waitFor(() => expect(cryptoHold.held).toHaveLength(count));
}
