// Sizes as the page writes them: kilobytes in the activity log and the storage total, the
// viewer's badge, and megabytes rounded up where a limit is told.

const KIB = 1024;
const MIB = 1024 * 1024;

/**
 * Bytes as kilobytes with exactly one decimal, an exact half going up: 256 → "0.3", 1536 → "1.5",
 * 1 048 576 → "1024.0". Never switches to MB and never groups thousands.
 */
export function formatKilobytes(bytes: number): string {
  // bytes × 10 / 1024 is exact in binary, so the half-way cases round the same every time
  const tenths = Math.round((bytes * 10) / KIB);
  return (tenths / 10).toFixed(1);
}

/**
 * The viewer's size badge: bytes below 1 KB, then KB, then MB (also beyond 1024 MB), with one
 * decimal and an exact half rounded up. Nothing known (0, absent, not a number) reads "Unknown size".
 */
export function formatSize(size: number | null | undefined): string {
  if (!size || !Number.isFinite(size) || size < 0) return 'Unknown size';
  if (size < KIB) return `${size} B`;
  if (size < MIB) return `${formatKilobytes(size)} KB`;
  // size × 10 / 2^20 is exact in binary, so halves always round up
  return `${(Math.round((size * 10) / MIB) / 10).toFixed(1)} MB`;
}

/** Megabytes with one decimal, rounded up, so a size just over a limit never reads as the limit. */
export function formatMegabytesUp(bytes: number): string {
  return `${(Math.ceil((bytes * 10) / MIB) / 10).toFixed(1)} MB`;
}
