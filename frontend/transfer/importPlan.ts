// From a source's entries to what the import will make: each entry becomes a credential or a note
// of the vault, or is left out with its reason. A credential keeps its user name, password and
// notes, and its one-time codes when the source's settings make codes; whatever else the source
// holds that a credential has no field for (codes that make none included) goes into its notes,
// one line each.

import { eachInSlices, PAGE_PACING, type Pacing } from '../design/yieldToPage';
import { OtpSettingsError, readOtpSettings, writeOtpUri } from '../onetime/otpSettings';
import { writeCredentialPlaintext } from '../shell/credentialPlaintext';
import type { SkippedEntry, SourceEntry } from './sourceEntries';

export const DEFAULT_LOGIN_LABEL = 'Imported login';
export const DEFAULT_NOTE_LABEL = 'Imported note';

/** One item the import will make, with the plain values it will seal. */
export interface ImportCandidate {
  place: string;
  kind: 'credential' | 'note';
  /** the item's name */
  label: string;
  /** a credential's user name, trimmed as the editor stores it; empty for a note */
  username: string;
  /** a credential's password, exactly as the source holds it; empty for a note */
  password: string;
  /** a credential's notes, or a note's whole text */
  notes: string;
  /** a credential's one-time-code address, when the source's settings make codes */
  otp?: string;
}

export interface ImportPlan {
  candidates: ImportCandidate[];
  skipped: SkippedEntry[];
}

export const NOTHING_TO_KEEP = 'it has no password and no notes';
export const NO_PLACE_FOR_KIND =
  'it is a card, an identity or another kind of item the vault has no place for';

/** The host of an address, with or without its scheme; empty when it has none. */
export function hostOf(address: string): string {
  const text = address.trim();
  if (!text) return '';
  for (const candidate of [text, `https://${text}`]) {
    try {
      const host = new URL(candidate).hostname;
      if (host) return host;
    } catch {
      // not an address in this form
    }
  }
  return '';
}

/** The entry's notes, then one line for each thing the vault has no field for. */
export function composeNotes(entry: SourceEntry): string {
  const lines = [
    ...entry.addresses.map((address) => `Address: ${address}`),
    ...(entry.totp ? [`TOTP: ${entry.totp}`] : []),
    ...(entry.folder ? [`Folder: ${entry.folder}`] : []),
    ...entry.fields.map(([name, value]) => `Field ${name}: ${value}`),
  ];
  return entry.notes.trim() ? [entry.notes, ...lines].join('\n') : lines.join('\n');
}

/**
 * The address the vault keeps for what the source holds as one-time-code settings; empty when
 * it holds none, or text that makes no codes (which then stays in the notes as it stands).
 */
export function importedOtp(text: string): string {
  if (!text.trim()) return '';
  try {
    return writeOtpUri(readOtpSettings(text));
  } catch (failure) {
    if (failure instanceof OtpSettingsError) return '';
    throw failure;
  }
}

/** What the entry becomes, or why it is left out. */
export function toCandidate(entry: SourceEntry): ImportCandidate | SkippedEntry {
  const { place } = entry;
  if (entry.kind === 'other') return { place, reason: NO_PLACE_FOR_KIND };
  const hasNotes = entry.notes.trim() !== '';
  if (!entry.password && !hasNotes) return { place, reason: NOTHING_TO_KEEP };
  const title = entry.title.trim();
  // a secure note, or an entry that holds nothing but text, is a note of the vault
  if (entry.kind === 'note' || (!entry.password && !entry.username.trim())) {
    return {
      place,
      kind: 'note',
      label: title || DEFAULT_NOTE_LABEL,
      username: '',
      password: '',
      notes: composeNotes(entry),
    };
  }
  const username = entry.username.trim();
  const otp = importedOtp(entry.totp);
  return {
    place,
    kind: 'credential',
    label: title || hostOf(entry.addresses[0] ?? '') || username || DEFAULT_LOGIN_LABEL,
    username,
    password: entry.password,
    notes: composeNotes(otp ? { ...entry, totp: '' } : entry).trim(),
    ...(otp ? { otp } : {}),
  };
}

/**
 * The values that make two items the same: a credential's label, user name and password; a
 * note's title and text.
 */
export function duplicateKey(
  kind: ImportCandidate['kind'],
  label: string,
  first: string,
  second = '',
): string {
  return JSON.stringify([kind, label, first, second]);
}

export function candidateKey(candidate: ImportCandidate): string {
  return candidate.kind === 'credential'
    ? duplicateKey('credential', candidate.label, candidate.username, candidate.password)
    : duplicateKey('note', candidate.label, candidate.notes);
}

function sameness(kind: ImportCandidate['kind']): string {
  return kind === 'credential' ? 'same label, user name and password' : 'same title and text';
}

export function repeatsReason(place: string, kind: ImportCandidate['kind']): string {
  return `it repeats ${place} (${sameness(kind)})`;
}

export function alreadyInVaultReason(kind: ImportCandidate['kind']): string {
  return `it is already in the vault (${sameness(kind)})`;
}

/**
 * Every entry as a candidate or a skipped row, in the source's order. An entry identical to an
 * earlier one of the same file, or to an item whose key is in `vaultKeys`, is left out. A large
 * source is planned a slice at a time, with the page's turn between slices.
 */
export async function planImport(
  entries: readonly SourceEntry[],
  alreadySkipped: readonly SkippedEntry[],
  vaultKeys: ReadonlySet<string> = new Set(),
  pacing: Pacing = PAGE_PACING,
): Promise<ImportPlan> {
  const candidates: ImportCandidate[] = [];
  const skipped: SkippedEntry[] = [...alreadySkipped];
  const seen = new Map<string, string>();
  await eachInSlices(
    entries,
    (entry) => {
      const outcome = toCandidate(entry);
      if (!('kind' in outcome)) {
        skipped.push(outcome);
        return;
      }
      const key = candidateKey(outcome);
      const earlier = seen.get(key);
      if (earlier !== undefined) {
        skipped.push({ place: outcome.place, reason: repeatsReason(earlier, outcome.kind) });
      } else if (vaultKeys.has(key)) {
        skipped.push({ place: outcome.place, reason: alreadyInVaultReason(outcome.kind) });
      } else {
        seen.set(key, outcome.place);
        candidates.push(outcome);
      }
    },
    pacing,
  );
  skipped.sort((a, b) => placeOrder(a.place) - placeOrder(b.place));
  return { candidates, skipped };
}

function placeOrder(place: string): number {
  return Number(/\d+/.exec(place)?.[0] ?? 0);
}

/** What an import candidate is sealed and stored as. */
export function candidateContent(candidate: ImportCandidate): {
  category: 'Credential' | 'Text';
  mimeType: string;
  content: string;
} {
  if (candidate.kind === 'note') {
    return { category: 'Text', mimeType: 'text/plain', content: candidate.notes };
  }
  const { username, password, notes, otp } = candidate;
  return {
    category: 'Credential',
    mimeType: 'application/json',
    content: writeCredentialPlaintext({ username, password, notes, otp }),
  };
}
