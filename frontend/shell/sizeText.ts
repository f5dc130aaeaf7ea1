/**
 * Bytes as kilobytes with exactly one decimal, an exact half going up: 256 → "0.3", 1536 → "1.5",
 * 1 048 576 → "1024.0". Never switches to MB and never groups thousands.
 */
export function formatKilobytes(bytes: number): string {
  // bytes × 10 / 1024 is exact in binary, so the half-way cases round the same every time
  const tenths = Math.round((bytes * 10) / 1024);
  return (tenths / 10).toFixed(1);
}
