// A worker that seals and opens payloads off the page's thread, so that an import of many items
// derives keys on several cores at once. It answers one request at a time. It keeps no key: each
// request derives its own (a fresh salt for every seal), and the cache is emptied after it.

import { answer, type SealerRequest } from './sealerAnswers';

export type { SealerAnswer, SealerRequest } from './sealerAnswers';

globalThis.addEventListener('message', (event: MessageEvent<SealerRequest>) => {
  void answer(event.data).then((reply) => globalThis.postMessage(reply));
});
