// How the import classifies a file before reading it: its category and the type it is stored
// with, from its name and the type the platform reports. Plain tables, no state.

import { extensionOf, GENERIC_MIME_TYPE } from '../design/fileTypes';
import type { CategoryFilter, ImportCategory } from '../shell/shellStore';

// The importer's own lists; the file viewer keeps different ones for what it can preview.
const IMAGE_EXTENSIONS = [
  'png',
  'jpg',
  'jpeg',
  'gif',
  'webp',
  'svg',
  'bmp',
  'tiff',
  'heic',
  'avif',
];
const VIDEO_EXTENSIONS = [
  'mp4',
  'mkv',
  'avi',
  'mov',
  'wmv',
  'flv',
  'webm',
  'm4v',
  '3gp',
  'mpg',
  'mpeg',
];

const IMAGE_TYPES: Readonly<Record<string, string>> = {
  png: 'image/png',
  gif: 'image/gif',
  webp: 'image/webp',
  svg: 'image/svg+xml',
  bmp: 'image/bmp',
};
const FALLBACK_IMAGE_TYPE = 'image/jpeg';

const VIDEO_TYPES: Readonly<Record<string, string>> = {
  webm: 'video/webm',
  mkv: 'video/x-matroska',
  avi: 'video/x-msvideo',
  mov: 'video/quicktime',
};
const FALLBACK_VIDEO_TYPE = 'video/mp4';

/**
 * What the importer knows of a file before reading it: its name and the type the platform reports
 * (a picked or dropped `File`'s own, which the host gives a dropped file too).
 */
export interface ImportedFileFacts {
  name: string;
  type: string;
}

function hasExtension(name: string, extensions: readonly string[]): boolean {
  const lower = name.toLowerCase();
  return extensions.some((extension) => lower.endsWith(`.${extension}`));
}

export function isImportImage({ name, type }: ImportedFileFacts): boolean {
  return type.startsWith('image/') || hasExtension(name, IMAGE_EXTENSIONS);
}

export function isImportVideo({ name, type }: ImportedFileFacts): boolean {
  return type.startsWith('video/') || hasExtension(name, VIDEO_EXTENSIONS);
}

/** A category the user chose wins; then the "Image" filter; then what the file looks like. */
export function chooseImportCategory(
  file: ImportedFileFacts,
  categoryFilter: CategoryFilter,
  explicitCategory?: ImportCategory,
): ImportCategory {
  if (explicitCategory) return explicitCategory;
  if (categoryFilter === 'Image') return 'Image';
  return isImportImage(file) ? 'Image' : 'File';
}

/**
 * The platform's type whenever it reported a specific one, whatever the category; only an unknown
 * type is guessed from the extension, for images and videos.
 */
export function inferImportMimeType(file: ImportedFileFacts, category: ImportCategory): string {
  const type = file.type || GENERIC_MIME_TYPE;
  if (type !== GENERIC_MIME_TYPE) return type;
  const extension = extensionOf(file.name);
  if (category === 'Image') return IMAGE_TYPES[extension] ?? FALLBACK_IMAGE_TYPE;
  if (isImportVideo(file)) return VIDEO_TYPES[extension] ?? FALLBACK_VIDEO_TYPE;
  return type;
}
