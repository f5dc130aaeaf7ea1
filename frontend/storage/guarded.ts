// A request handler that aborts its transaction when it throws, shared by the connection and the
// item records (which the connection's upgrade uses, so they cannot import it from there).

export function abortQuietly(transaction: IDBTransaction): void {
  try {
    transaction.abort();
  } catch {
    // already finished or aborted
  }
}

/** Runs a request handler so that a throw inside it aborts the transaction instead of escaping. */
export function guarded(transaction: IDBTransaction, handler: () => void): () => void {
  return () => {
    try {
      handler();
    } catch {
      abortQuietly(transaction);
    }
  };
}
