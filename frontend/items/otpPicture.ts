// The credential editor's way to a QR code's address: the file a user picks, drops or pastes,
// handed to the picture reader, which is fetched only now (its decoder is a chunk of its own).

export const OTP_PICTURE_ONE_AT_A_TIME = 'Give one picture of the QR code at a time.';
export const OTP_PICTURE_FAILED = 'The picture could not be read';

/** Fetched at the first picture a user gives, never with the editor. */
const readerModule = () => import('../onetime/qrPicture');

/**
 * The address of the QR code in `file`, or the reason there is none as the error's message,
 * in words the editor's error area shows as they are.
 */
export async function readOtpPicture(file: Blob): Promise<string> {
  let reader: Awaited<ReturnType<typeof readerModule>>;
  try {
    reader = await readerModule();
  } catch (failure) {
    throw new Error(`${OTP_PICTURE_FAILED}: ${String(failure)}`);
  }
  try {
    return await reader.readQrPicture(file);
  } catch (failure) {
    if (failure instanceof reader.QrPictureError) throw failure;
    // a read of a dropped file the host would not hand over, and the like
    throw new Error(`${OTP_PICTURE_FAILED}: ${String(failure)}`);
  }
}

/** Whether a drag carries files (then the field takes the drop), as opposed to text. */
export function carriesFiles(transfer: DataTransfer | null): boolean {
  return !!transfer && Array.from(transfer.types).includes('Files');
}

/**
 * The one picture a drop or paste carries, null when it carries no file (a paste of text is left
 * to the field). Throws when it carries several: which one is the account's cannot be told.
 */
export function pictureOf(transfer: DataTransfer | null): Blob | null {
  const files = Array.from(transfer?.files ?? []);
  if (files.length > 1) throw new Error(OTP_PICTURE_ONE_AT_A_TIME);
  return files[0] ?? null;
}

const PICTURE_TYPES = ['image/png', 'image/jpeg'];

/**
 * The picture on the clipboard, read through the Clipboard API; null when it holds none.
 * WebKitGTK hands a paste event nothing of a picture another program copied (no types, no
 * files), yet lets the page read the clipboard while that paste is handled.
 */
export async function clipboardPicture(
  clipboard: Pick<Clipboard, 'read'> | undefined = globalThis.navigator?.clipboard,
): Promise<Blob | null> {
  if (!clipboard?.read) return null;
  const pictures = (await clipboard.read()).filter((item) =>
    item.types.some((type) => PICTURE_TYPES.includes(type)),
  );
  if (pictures.length > 1) throw new Error(OTP_PICTURE_ONE_AT_A_TIME);
  if (!pictures.length) return null;
  return pictures[0].getType(pictures[0].types.find((type) => PICTURE_TYPES.includes(type))!);
}
