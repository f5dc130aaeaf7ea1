// @vitest-environment node
// The corpus of archive files in tests/archive/corpus, read by the page's reader from the
// file's bytes and from the file as a restore picks it (read in parts). The command-line tool is held to the same verdicts and messages
// (tests/archive/archive_corpus_test.cpp), so the two readers take and refuse the same files.
import { webcrypto } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { WebCrypto } from '../crypto/sealedPayload';
import { createVaultArchiver, VaultArchiveError } from './vaultArchive';

interface CorpusCase {
  file: string;
  about: string;
  verdict: 'verified' | 'refused';
  vault?: string;
  items?: number;
  message?: string;
}

const corpusDir = new URL('../../tests/archive/corpus/', import.meta.url);
const corpus = JSON.parse(readFileSync(new URL('corpus.json', corpusDir), 'utf8')) as {
  passcode: string;
  cases: CorpusCase[];
};
const archiver = createVaultArchiver(webcrypto as unknown as WebCrypto);

describe('the archive corpus, read by the page', () => {
  it('names every file it holds', () => {
    const files = readdirSync(corpusDir).filter((name) => name !== 'corpus.json');
    expect(files.sort()).toEqual(corpus.cases.map((c) => c.file).sort());
  });

  const forms = [
    ['bytes', (bytes: Uint8Array<ArrayBuffer>) => bytes],
    ['picked file', (bytes: Uint8Array<ArrayBuffer>) => new Blob([bytes])],
  ] as const;
  const cases = corpus.cases.flatMap((c) =>
    forms.map(([form, read]) => [c.file, form, read, c] as const),
  );
  it.each(cases)('%s, from its %s', async (_name, _form, read, c) => {
    const bytes = new Uint8Array(readFileSync(new URL(c.file, corpusDir)));
    const outcome: Omit<CorpusCase, 'file' | 'about'> = await archiver
      .readVaultArchive(read(bytes), corpus.passcode)
      .then(
        // the tool shows a lone surrogate as U+FFFD, as UTF-8 does; the page keeps it
        (contents) => ({
          verdict: 'verified',
          vault: new TextDecoder().decode(new TextEncoder().encode(contents.record.name)),
          items: contents.items.length,
        }),
        (failure: unknown) => {
          expect(failure, c.about).toBeInstanceOf(VaultArchiveError);
          return { verdict: 'refused', message: (failure as Error).message };
        },
      );
    const { file: _file, about, ...expected } = c;
    expect(outcome, about).toEqual(expected);
  });
});
