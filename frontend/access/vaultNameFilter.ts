const FORBIDDEN_IN_VAULT_NAME = /[^A-Za-z0-9_-]/g;

/** Keeps only ASCII letters, digits, "_" and "-": a vault name is also part of element ids. */
export function filterVaultName(text: string): string {
  return text.replace(FORBIDDEN_IN_VAULT_NAME, '');
}

/**
 * Where the caret belongs after filtering: behind the same admitted characters it was behind,
 * so a refused keystroke in the middle of the name does not throw the caret to the end.
 */
export function filteredCaret(text: string, caret: number): number {
  return filterVaultName(text.slice(0, caret)).length;
}
