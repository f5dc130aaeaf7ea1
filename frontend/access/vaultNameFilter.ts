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

type NameField = Pick<HTMLInputElement, 'value' | 'selectionStart' | 'setSelectionRange'>;

/**
 * Filters what was just typed into a name field, in the field itself, with the caret kept where
 * the user typed; returns the name. The field is set even when the stored name does not change
 * (a refused keystroke), since no redraw would undo the keystroke then.
 */
export function filterNameField(field: NameField): string {
  const typed = field.value;
  const name = filterVaultName(typed);
  if (name !== typed) {
    const caret = filteredCaret(typed, field.selectionStart ?? typed.length);
    field.value = name;
    field.setSelectionRange(caret, caret);
  }
  return name;
}
