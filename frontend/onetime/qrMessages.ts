// What the QR picture reader says when a picture gives no address, shared by the page and the
// worker that searches the pixels.

export const QR_NOT_PICTURE = 'Only a PNG or JPEG picture can be read for a QR code.';
export const QR_TOO_LARGE = 'The picture is over 20 MiB; pick a smaller picture of the QR code.';
export const QR_TOO_MANY_PIXELS =
  'The picture is over 40 megapixels; pick a smaller picture of the QR code.';
export const QR_UNREADABLE = 'The picture could not be decoded: it is damaged or incomplete.';
export const QR_NO_CODE = 'No QR code was found in the picture.';
export const QR_TWO_CODES =
  'The picture holds more than one QR code; crop it to the code of this account.';
export const QR_NOT_OTPAUTH =
  'The QR code holds no otpauth:// address, so it makes no one-time codes.';
export const QR_TOO_SLOW =
  'Searching the picture for a QR code took too long; crop it to the code and try again.';

/** Why a picture gives no address, in words the editor shows as they are. */
export class QrPictureError extends Error {}

/** A picture's pixels as canvas gives them: 4 bytes a pixel (RGBA), row after row. */
export interface Pixels {
  data: Uint8ClampedArray;
  width: number;
  height: number;
}
