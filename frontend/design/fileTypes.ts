// What a file's name and type say, shared by the importer, the viewer and the downloads.

/** The type of content nobody described: stored for it, and given to what is saved as a file. */
export const GENERIC_MIME_TYPE = 'application/octet-stream';

/** The part after the last dot in lower case, or the whole name in lower case when it has none. */
export function extensionOf(name: string): string {
  const lower = name.toLowerCase();
  return lower.slice(lower.lastIndexOf('.') + 1);
}
