// The records the page's tests store and draw: one of each kind, changed where a test needs.
import type { SealedPayload } from '../crypto/sealedPayload';
import type { ItemCategory, VaultItem, VaultRecord } from '../storage/records';

export function payload(ciphertext = 'c2VhbGVk'): SealedPayload {
  return {
    ciphertext,
    salt: '0f'.repeat(16),
    iv: 'a1'.repeat(12),
    algorithm: 'AES-GCM-256',
    iterations: 100000,
    tagLength: 128,
  };
}

export function vault(name: string, createdAt = '2024-05-01T10:00:00.000Z'): VaultRecord {
  return { name, canary: payload(`canary-of-${name}`), biometricEnrollment: false, createdAt };
}

export function item(id: string, vaultName: string, changes: Partial<VaultItem> = {}): VaultItem {
  return {
    id,
    vaultName,
    name: `${id}.txt`,
    category: 'File' as ItemCategory,
    mimeType: 'text/plain',
    size: 6,
    encryptedPayload: payload(),
    createdAt: '2024-05-02T11:00:00.000Z',
    ...changes,
  };
}

/** An item whose list, alone in the mirror, has a JSON text of exactly `length` characters. */
export function itemWithListLength(id: string, vaultName: string, length: number): VaultItem {
  const bare = item(id, vaultName, { encryptedPayload: payload('') });
  const padding = length - JSON.stringify([bare]).length;
  if (padding < 0) throw new Error(`a list of ${length} characters is too short for an item`);
  return item(id, vaultName, { encryptedPayload: payload('A'.repeat(padding)) });
}
