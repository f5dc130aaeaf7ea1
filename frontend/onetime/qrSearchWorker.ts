// A worker that searches a picture's pixels for its QR code, so that a large or busy picture
// never holds the page's thread; the page stops it once it has answered, or after a time limit.

import { QrPictureError, type Pixels } from './qrMessages';
import { findOtpAddress } from './qrSearch';

export type SearchAnswer = { address: string } | { refusal: string } | { failure: string };

globalThis.addEventListener('message', (event: MessageEvent<Pixels>) => {
  let answer: SearchAnswer;
  try {
    answer = { address: findOtpAddress(event.data) };
  } catch (failure) {
    answer =
      failure instanceof QrPictureError
        ? { refusal: failure.message }
        : { failure: String(failure) };
  }
  globalThis.postMessage(answer);
});
