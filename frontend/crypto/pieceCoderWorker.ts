// A worker that codes a sealed backup's pieces as they are made (pieceCoder.ts), off the page's
// thread. One backup per worker; it keeps nothing once it has given the code.

import { coderAnswers, type CoderRequest } from './pieceCoder';

const answer = coderAnswers((reply, transfer = []) => globalThis.postMessage(reply, { transfer }));

globalThis.addEventListener('message', (event: MessageEvent<CoderRequest>) => answer(event.data));
