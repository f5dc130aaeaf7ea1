// Vault names are unique in any letter case: "Work" and "work" cannot both be stored.

export const foldCase = (name: string): string => name.toLowerCase();

export function sameNameIgnoringCase(a: string, b: string): boolean {
  return foldCase(a) === foldCase(b);
}
