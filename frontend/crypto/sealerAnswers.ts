// What the sealing worker does with a request, apart from the messages that carry it, so that
// the worker and a stand-in for it in the tests answer alike. No key is kept: each request derives
// its own (a fresh salt for every seal), and the cache is emptied after it.

import { createPayloadSealer, type PayloadParts, type SealedPayload } from './sealedPayload';

export type SealerRequest =
  | { id: number; op: 'seal'; data: string | Uint8Array<ArrayBuffer>; passcode: string }
  | { id: number; op: 'open'; payload: PayloadParts; passcode: string }
  | {
      id: number;
      op: 'check';
      /** the payload's ciphertext decoded, handed over (transferred), not copied */
      sealed: Uint8Array<ArrayBuffer>;
      salt: string;
      iv: string;
      passcode: string;
    };

export type SealerAnswer =
  | { id: number; sealed: SealedPayload }
  | { id: number; opened: string }
  | { id: number; checked: true }
  | { id: number; error: string };

const sealer = createPayloadSealer(globalThis.crypto);

export async function answer(request: SealerRequest): Promise<SealerAnswer> {
  try {
    if (request.op === 'seal') {
      return { id: request.id, sealed: await sealer.sealPayload(request.data, request.passcode) };
    }
    if (request.op === 'check') {
      // opened to prove it, never sent back: the plaintext is wiped here
      await sealer.checkSealed(request.sealed, request.salt, request.iv, request.passcode);
      return { id: request.id, checked: true };
    }
    return { id: request.id, opened: await sealer.openPayload(request.payload, request.passcode) };
  } catch (failure) {
    return { id: request.id, error: failure instanceof Error ? failure.message : String(failure) };
  } finally {
    sealer.clearKeyCache();
  }
}
