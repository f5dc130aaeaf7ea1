// Reading what a user or another manager gives for an account's codes, and the one form the
// vault keeps: an `otpauth://totp/…` address, the layout authenticator apps' QR codes carry and
// KeePassXC stores in its `otp` attribute, so an export hands it on unchanged.
//
// Three forms are read: such an address (with `encoder=steam` for Steam's codes), `steam://`
// followed by a Base32 secret, and a bare Base32 secret (SHA-1, 6 digits, 30 seconds, as every
// authenticator takes it). What cannot make codes is refused with the reason.

import { Base32Error, decodeBase32, encodeBase32 } from './base32';
import { type OtpAlgorithm, type OtpSettings, STEAM_DIGITS } from './oneTimeCodes';

export const DEFAULT_ALGORITHM: OtpAlgorithm = 'SHA1';
export const DEFAULT_DIGITS = 6;
export const DEFAULT_PERIOD = 30;
export const MIN_DIGITS = 6;
export const MAX_DIGITS = 8;
/** A day: longer periods are no one's codes, and the countdown would read as frozen. */
export const MAX_PERIOD = 86_400;

const ALGORITHMS: readonly OtpAlgorithm[] = ['SHA1', 'SHA256', 'SHA512'];

/** Why a text cannot make codes, in words the editor shows as they are. */
export class OtpSettingsError extends Error {}

/** A text that may name an algorithm as `SHA1`, `sha-256`, `HMAC-SHA512` (KeePass 2 writes that). */
export function readAlgorithm(text: string): OtpAlgorithm {
  const name = text
    .trim()
    .toUpperCase()
    .replace(/^HMAC-?/, '')
    .replace('-', '');
  const algorithm = ALGORITHMS.find((known) => known === name);
  if (!algorithm) {
    throw new OtpSettingsError(
      `The algorithm “${text}” is unknown: codes are made with SHA1, SHA256 or SHA512.`,
    );
  }
  return algorithm;
}

function readWhole(text: string, what: string, min: number, max: number): number {
  const value = /^\d{1,9}$/.test(text.trim()) ? Number(text.trim()) : NaN;
  if (!(value >= min && value <= max)) {
    throw new OtpSettingsError(
      `The ${what} “${text}” is not a whole number from ${min} to ${max}.`,
    );
  }
  return value;
}

export function readDigits(text: string): number {
  return readWhole(text, 'number of digits', MIN_DIGITS, MAX_DIGITS);
}

export function readPeriod(text: string): number {
  return readWhole(text, 'period in seconds', 1, MAX_PERIOD);
}

function readSecret(text: string): Uint8Array<ArrayBuffer> {
  try {
    return decodeBase32(text);
  } catch (failure) {
    if (failure instanceof Base32Error) throw new OtpSettingsError(failure.message);
    throw failure;
  }
}

function defaults(secret: Uint8Array<ArrayBuffer>): OtpSettings {
  return {
    encoder: 'standard',
    secret,
    algorithm: DEFAULT_ALGORITHM,
    digits: DEFAULT_DIGITS,
    period: DEFAULT_PERIOD,
    issuer: '',
    account: '',
  };
}

function steam(settings: OtpSettings): OtpSettings {
  return { ...settings, encoder: 'steam', algorithm: 'SHA1', digits: STEAM_DIGITS };
}

/** Percent-escapes decoded; a broken escape is refused rather than shown half-read. */
function unescape(text: string, what: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    throw new OtpSettingsError(`The ${what} holds a broken percent escape.`);
  }
}

function readOtpauth(text: string): OtpSettings {
  const match = /^otpauth:\/\/([^/?#]*)\/?([^?#]*)(?:\?([^#]*))?/i.exec(text);
  if (!match) throw new OtpSettingsError('The address is not an otpauth:// address.');
  const [, type, label, query = ''] = match;
  if (type.toLowerCase() === 'hotp') {
    throw new OtpSettingsError(
      'Counter-based (HOTP) codes are not supported: the address must be otpauth://totp/….',
    );
  }
  if (type.toLowerCase() !== 'totp') {
    throw new OtpSettingsError(`The address is of the type “${type}”, not otpauth://totp/….`);
  }
  // URLSearchParams would read a `+` as a space; in these addresses it is only ever a `+`
  const params = new Map<string, string>();
  for (const pair of query.split('&')) {
    if (!pair) continue;
    const equals = pair.indexOf('=');
    const key = unescape(equals < 0 ? pair : pair.slice(0, equals), 'address').toLowerCase();
    const value = equals < 0 ? '' : unescape(pair.slice(equals + 1), 'address');
    if (!params.has(key)) params.set(key, value);
  }
  const secretText = params.get('secret');
  if (!secretText?.trim()) throw new OtpSettingsError('The address has no secret.');
  const settings = defaults(readSecret(secretText));

  const shownLabel = unescape(label, 'account name');
  const colon = shownLabel.indexOf(':');
  const labelIssuer = colon < 0 ? '' : shownLabel.slice(0, colon).trim();
  settings.account = (colon < 0 ? shownLabel : shownLabel.slice(colon + 1)).trim();
  settings.issuer = params.get('issuer')?.trim() || labelIssuer;

  if ((params.get('encoder') ?? '').toLowerCase() === 'steam') {
    return steam(settings);
  }
  const algorithm = params.get('algorithm');
  if (algorithm !== undefined) settings.algorithm = readAlgorithm(algorithm);
  const digits = params.get('digits');
  if (digits !== undefined) settings.digits = readDigits(digits);
  const period = params.get('period');
  if (period !== undefined) settings.period = readPeriod(period);
  return settings;
}

/**
 * The settings a typed or imported text stands for: an `otpauth://totp/…` address, `steam://`
 * and a Base32 secret, or a bare Base32 secret. Throws an OtpSettingsError with the reason.
 */
export function readOtpSettings(text: string): OtpSettings {
  const trimmed = text.trim();
  if (!trimmed) throw new OtpSettingsError('Enter an otpauth:// address or a Base32 secret.');
  if (/^otpauth:/i.test(trimmed)) return readOtpauth(trimmed);
  if (/^steam:/i.test(trimmed)) {
    return steam(defaults(readSecret(trimmed.replace(/^steam:(\/\/)?/i, ''))));
  }
  if (/^[a-z][a-z0-9+.-]*:\/\//i.test(trimmed)) {
    throw new OtpSettingsError('Only otpauth:// and steam:// addresses hold one-time codes.');
  }
  return defaults(readSecret(trimmed));
}

const escapeLabelPart = (text: string) => encodeURIComponent(text);

/**
 * The address the vault keeps for these settings. Every member is written, defaults too, so
 * that any reader (KeePassXC, an authenticator app) makes the same codes.
 */
export function writeOtpUri(settings: OtpSettings): string {
  const label = settings.issuer
    ? `${escapeLabelPart(settings.issuer)}:${escapeLabelPart(settings.account)}`
    : escapeLabelPart(settings.account);
  const query = [`secret=${encodeBase32(settings.secret)}`];
  if (settings.issuer) query.push(`issuer=${encodeURIComponent(settings.issuer)}`);
  query.push(
    `algorithm=${settings.algorithm}`,
    `digits=${settings.digits}`,
    `period=${settings.period}`,
  );
  if (settings.encoder === 'steam') query.push('encoder=steam');
  return `otpauth://totp/${label}?${query.join('&')}`;
}
