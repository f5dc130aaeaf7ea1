import { formatKilobytes } from '../shell/sizeText';

const KIB = 1024;
const MIB = 1024 * 1024;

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
