// What the file viewer makes of an item: the type its content is given for preview and export,
// and which of picture, player and text it can show. Only the generic type is ever corrected.

import { extensionOf, GENERIC_MIME_TYPE } from '../design/fileTypes';

const VIDEO_EXTENSION = /\.(mp4|mkv|avi|mov|wmv|flv|webm|m4v|3gp|mpg|mpeg)$/i;
const IMAGE_EXTENSION = /\.(png|jpg|jpeg|gif|webp|svg)$/i;

const VIDEO_TYPES: Readonly<Record<string, string>> = {
  webm: 'video/webm',
  ogg: 'video/ogg',
  mkv: 'video/x-matroska',
  avi: 'video/x-msvideo',
  mov: 'video/quicktime',
};
const IMAGE_TYPES: Readonly<Record<string, string>> = {
  png: 'image/png',
  gif: 'image/gif',
  webp: 'image/webp',
  svg: 'image/svg+xml',
};

export const TEXT_PREVIEW_LENGTH = 5000;

export function hasVideoExtension(fileName: string): boolean {
  return VIDEO_EXTENSION.test(fileName);
}

export function hasImageExtension(fileName: string): boolean {
  return IMAGE_EXTENSION.test(fileName);
}

function lookUp(table: Readonly<Record<string, string>>, key: string, otherwise: string): string {
  return Object.hasOwn(table, key) ? table[key] : otherwise;
}

/**
 * The stored type, unless it is generic (or empty): then a video category or extension gives a
 * video type, else an image category or extension an image type. The video rule goes first.
 */
export function effectiveMimeType(mimeType: string, category: string, fileName: string): string {
  const stored = mimeType || GENERIC_MIME_TYPE;
  if (stored !== GENERIC_MIME_TYPE) return stored;
  const extension = extensionOf(fileName);
  if (category === 'Video' || hasVideoExtension(fileName)) {
    return lookUp(VIDEO_TYPES, extension, 'video/mp4');
  }
  if (category === 'Image' || hasImageExtension(fileName)) {
    return lookUp(IMAGE_TYPES, extension, 'image/jpeg');
  }
  return stored;
}

export function isImageLike(effectiveType: string, category: string, fileName: string): boolean {
  return effectiveType.startsWith('image/') || category === 'Image' || hasImageExtension(fileName);
}

export function isVideoLike(effectiveType: string, category: string, fileName: string): boolean {
  return effectiveType.startsWith('video/') || category === 'Video' || hasVideoExtension(fileName);
}

/** The .txt and .json tests are case-sensitive: notes.TXT stored as generic is not textual. */
export function isTextual(effectiveType: string, fileName: string): boolean {
  return (
    effectiveType.startsWith('text/') ||
    effectiveType === 'application/json' ||
    fileName.endsWith('.txt') ||
    fileName.endsWith('.json')
  );
}

// Every UTF-16 code unit takes at least one byte and a replacement character stands for at most
// three, so this many bytes (the BOM and one cut sequence at the end included) always decode to
// more than the preview keeps: a large file is never decoded whole for its first lines.
const PREVIEW_BYTES = TEXT_PREVIEW_LENGTH * 3 + 8;

/**
 * The first 5,000 code units of the bytes read as UTF-8: a leading byte-order mark dropped and
 * malformed sequences shown as U+FFFD, so it never fails. Cut there without a marker.
 */
export function textPreview(bytes: Uint8Array): string {
  const text = new TextDecoder('utf-8').decode(bytes.subarray(0, PREVIEW_BYTES));
  return text.slice(0, TEXT_PREVIEW_LENGTH);
}
