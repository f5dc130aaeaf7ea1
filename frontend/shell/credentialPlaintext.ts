/**
 * The text sealed as a credential's content: one compact JSON object with the members
 * `username`, `password` and `notes`, in that order, then `otp` when the credential makes
 * one-time codes. The user name and the notes are kept trimmed; the password is kept exactly as
 * typed, since spaces may be part of it. `otp` is an `otpauth://totp/…` address the editor or
 * the import has already checked; a credential without codes has no such member at all, so its
 * text is byte for byte what it was before codes existed.
 */
export interface CredentialPlaintext {
  username: string;
  password: string;
  notes: string;
  otp?: string;
}

/**
 * Compact JSON: only the quotation mark, the reverse solidus, control characters and lone
 * surrogates are escaped; every other character, non-ASCII included, is written as itself.
 * String.prototype.trim removes exactly the white space and line terminators that trimming means
 * here (the byte-order mark and every space separator included).
 */
export function writeCredentialPlaintext(fields: CredentialPlaintext): string {
  const plaintext: CredentialPlaintext = {
    username: fields.username.trim(),
    password: fields.password,
    notes: fields.notes.trim(),
  };
  const otp = fields.otp?.trim();
  if (otp) plaintext.otp = otp;
  return JSON.stringify(plaintext);
}

/**
 * Reads the members by name; a missing one (or one that is not text) reads as empty, and `otp`
 * is there only when it holds text. Text that is not a JSON object fails with the JSON reader's
 * message or one of ours.
 */
export function readCredentialPlaintext(text: string): CredentialPlaintext {
  const parsed: unknown = JSON.parse(text);
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) {
    throw new Error('The credential block does not hold a credential record.');
  }
  const member = (key: keyof CredentialPlaintext) => {
    const value = (parsed as Record<string, unknown>)[key];
    return typeof value === 'string' ? value : '';
  };
  const read: CredentialPlaintext = {
    username: member('username'),
    password: member('password'),
    notes: member('notes'),
  };
  const otp = member('otp');
  if (otp) read.otp = otp;
  return read;
}
