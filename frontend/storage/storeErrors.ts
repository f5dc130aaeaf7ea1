// The failures the vault store reports: each says what was not stored and leaves the store as it
// was before the write.

/** A new or restored vault's name that a stored vault already has, ignoring case. */
export class VaultNameTakenError extends Error {
  constructor(readonly vaultName: string) {
    super(`A vault named "${vaultName}" is already stored.`);
    this.name = 'VaultNameTakenError';
  }
}

/**
 * An item write that did not reach the store: the database refused it, or, with no database,
 * the mirror could not hold it. Nothing was saved.
 */
export class ItemWriteLostError extends Error {
  constructor(
    readonly vaultName: string,
    cause: unknown,
  ) {
    super(
      `The change to vault "${vaultName}" was not saved: the vault database could not store it ` +
        '(or, without a database, local storage could not take it: it may be full or the data too large).',
      { cause },
    );
    this.name = 'ItemWriteLostError';
  }
}

/** A vault creation or deletion the database refused: the vault is as it was. */
export class VaultWriteLostError extends Error {
  constructor(
    readonly vaultName: string,
    cause: unknown,
  ) {
    super(`The change to vault "${vaultName}" was not saved: the vault database refused it.`, {
      cause,
    });
    this.name = 'VaultWriteLostError';
  }
}

/**
 * A restore's items whose ids another stored item already has: ids are keys of the whole item
 * store, so writing them would move that item out of its own vault.
 */
export class ItemIdsTakenError extends Error {
  constructor(readonly ids: string[]) {
    super(`Item ids already in use: ${ids.join(', ')}.`);
    this.name = 'ItemIdsTakenError';
  }
}

/** An item read by id that its vault no longer holds: deleted meanwhile, or never stored there. */
export class ItemNotFoundError extends Error {
  constructor(
    readonly vaultName: string,
    readonly id: string,
  ) {
    super(`The item "${id}" is no longer in vault "${vaultName}".`);
    this.name = 'ItemNotFoundError';
  }
}

/** An item whose stored record lacks what opening it needs (its sealed contents, say). */
export class DamagedItemError extends Error {
  constructor(
    readonly vaultName: string,
    readonly id: string,
  ) {
    super(
      `The stored record of item "${id}" in vault "${vaultName}" is damaged and cannot be opened.`,
    );
    this.name = 'DamagedItemError';
  }
}
