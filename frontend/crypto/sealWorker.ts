// A worker that seals and opens payloads off the page's thread, so that an import of many items
// derives keys on several cores at once. It answers one request at a time. It keeps no key: each
// request derives its own (a fresh salt for every seal), and the cache is emptied after it.

import { createPayloadSealer, type PayloadParts, type SealedPayload } from './sealedPayload';

export type SealerRequest =
  | { id: number; op: 'seal'; text: string; passcode: string }
  | { id: number; op: 'open'; payload: PayloadParts; passcode: string };

export type SealerAnswer =
  | { id: number; sealed: SealedPayload }
  | { id: number; opened: string }
  | { id: number; error: string };

const sealer = createPayloadSealer(globalThis.crypto);

async function answer(request: SealerRequest): Promise<SealerAnswer> {
  try {
    if (request.op === 'seal') {
      return { id: request.id, sealed: await sealer.sealPayload(request.text, request.passcode) };
    }
    return { id: request.id, opened: await sealer.openPayload(request.payload, request.passcode) };
  } catch (failure) {
    return { id: request.id, error: failure instanceof Error ? failure.message : String(failure) };
  } finally {
    sealer.clearKeyCache();
  }
}

globalThis.addEventListener('message', (event: MessageEvent<SealerRequest>) => {
  void answer(event.data).then((reply) => globalThis.postMessage(reply));
});
