// The password import's preview of large exports: a file handed to beginPasswordImport on a store
// with an open vault, read, decoded and planned with the page's own pacing, until the shell shows
// the preview. What the user waits for after choosing the file, and the longest a click or a key
// would have waited meanwhile.
import { clearKeyCache } from '../../frontend/crypto/sealedPayload';
import { createShellStore, type ShellStore } from '../../frontend/shell/shellStore';
import { beginPasswordImport, cancelPasswordImport } from '../../frontend/transfer/passwordImport';

const runId = Date.now().toString(36);
let storeCounter = 0;

function openStore(): ShellStore {
  storeCounter += 1;
  return createShellStore({
    ...createShellStore().get(),
    currentView: 'workspace',
    openVault: { vaultName: `Bench preview ${runId}-${storeCounter}`, vaultKey: 'bench passcode' },
    itemList: [],
  });
}

const WORDS = ['bank', 'mail', 'travel', 'report', 'family', 'work', 'garden', 'tax', 'school'];

/** The Base64 of 16 bytes that differ for each `n`, as KeePass writes its UUIDs. */
function uuid(n: number): string {
  const bytes = new Uint8Array(16);
  new DataView(bytes.buffer).setUint32(0, n + 1);
  new DataView(bytes.buffer).setUint32(12, 0x9e3779b9 ^ n);
  return btoa(String.fromCharCode(...bytes));
}

/** KeePassXC's CSV export of `count` logins: every field quoted, some holding commas and quotes. */
function keePassXcCsv(count: number): string {
  const quote = (cell: string) => `"${cell.replaceAll('"', '""')}"`;
  const lines = [
    '"Group","Title","Username","Password","URL","Notes","TOTP","Icon","Last Modified","Created"',
  ];
  for (let i = 0; i < count; i++) {
    const word = WORDS[i % WORDS.length];
    lines.push(
      [
        `Root/${word}`,
        `${word} account ${i}`,
        `user${i}@${word}.example.org`,
        `pw-${i}, "${word}" ${(i * 7919).toString(36)}`,
        `https://${word}.example.org/login?id=${i}`,
        i % 5 === 0 ? `note for ${word} ${i}\nsecond line` : '',
        '',
        '0',
        '2026-12-01T10:00:00Z',
        '2026-11-01T09:30:00Z',
      ]
        .map(quote)
        .join(','),
    );
  }
  return `${lines.join('\n')}\n`;
}

const xmlText = (value: string) =>
  value.replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;');

/**
 * KeePassXC's XML export of `count` entries in folders of 500, indented with tabs as it writes
 * them: each entry with its UUID and the five standard strings, the password protected in memory,
 * an empty value written as an empty element, as KeePassXC does (what it writes besides, times
 * and auto-type settings, is left out). About 580 bytes an entry, 11 MiB for 20,000.
 */
function keePassXml(count: number): string {
  const parts = [
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<KeePassFile>\n',
    '\t<Meta>\n\t\t<Generator>KeePassXC</Generator>\n\t\t<DatabaseName>Passwords</DatabaseName>\n',
    '\t\t<RecycleBinEnabled>True</RecycleBinEnabled>\n\t\t<RecycleBinUUID>AAAAAAAAAAAAAAAAAAAAAA==</RecycleBinUUID>\n\t</Meta>\n',
    `\t<Root>\n\t\t<Group>\n\t\t\t<UUID>${uuid(-1)}</UUID>\n\t\t\t<Name>Passwords</Name>\n`,
  ];
  const string = (key: string, value: string) => {
    const attribute = key === 'Password' ? ' ProtectInMemory="True"' : '';
    const element = value === '' ? '<Value/>' : `<Value${attribute}>${xmlText(value)}</Value>`;
    return `\t\t\t\t\t<String>\n\t\t\t\t\t\t<Key>${key}</Key>\n\t\t\t\t\t\t${element}\n\t\t\t\t\t</String>\n`;
  };
  for (let i = 0; i < count; i++) {
    const word = WORDS[i % WORDS.length];
    if (i % 500 === 0) {
      if (i > 0) parts.push('\t\t\t</Group>\n');
      parts.push(`\t\t\t<Group>\n\t\t\t\t<UUID>${uuid(count + i)}</UUID>\n`);
      parts.push(`\t\t\t\t<Name>${word} ${i / 500}</Name>\n`);
    }
    parts.push(
      `\t\t\t\t<Entry>\n\t\t\t\t\t<UUID>${uuid(i)}</UUID>\n` +
        string('Title', `${word} account ${i}`) +
        string('UserName', `user${i}@${word}.example.org`) +
        string('Password', `pw-${i} & <${word}> ${(i * 7919).toString(36)}`) +
        string('URL', `https://${word}.example.org/login?id=${i}`) +
        string('Notes', i % 5 === 0 ? `note for ${word} ${i}` : '') +
        '\t\t\t\t</Entry>\n',
    );
  }
  parts.push('\t\t\t</Group>\n\t\t</Group>\n\t</Root>\n</KeePassFile>\n');
  return parts.join('');
}

const files = new Map<string, File>();

function sourceFile(kind: 'csv' | 'xml', count: number): File {
  const key = `${kind}:${count}`;
  let file = files.get(key);
  if (!file) {
    const text = kind === 'csv' ? keePassXcCsv(count) : keePassXml(count);
    file = new File([text], kind === 'csv' ? 'Passwords.csv' : 'Passwords.xml');
    files.set(key, file);
  }
  return file;
}

/**
 * A KeePassXC export of `count` entries (`kind` 'csv' or 'xml') handed to the import as a picked
 * file, timed until the shell's view shows the preview; the longest gap between the runs of a timer
 * that asks to run every 10 ms meanwhile. The preview is then cancelled, which ends the job and its
 * workers.
 */
async function passwordPreview(kind: 'csv' | 'xml', count: number) {
  const file = sourceFile(kind, count);
  const store = openStore();
  let previewAt: number | null = null;
  const unsubscribe = store.subscribe((state) => {
    if (previewAt === null && state.passwordImport?.step === 'preview') {
      previewAt = performance.now();
    }
  });
  let last = performance.now();
  let longest = 0;
  const probe = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 10);
  const start = performance.now();
  try {
    await beginPasswordImport(store, file);
  } finally {
    clearInterval(probe);
    unsubscribe();
  }
  longest = Math.max(longest, performance.now() - last);
  const view = store.get().passwordImport;
  const dialog = store.get().dialogRequest;
  cancelPasswordImport(store);
  clearKeyCache();
  if (previewAt === null || view?.step !== 'preview') {
    throw new Error(
      `no preview of ${count} entries (${kind}): ${dialog?.isOpen ? dialog.message : JSON.stringify(view)}`,
    );
  }
  const { credentials, skippedCount } = view.preview;
  if (credentials !== count) {
    throw new Error(`the preview of ${count} entries (${kind}) holds ${credentials} credentials`);
  }
  return {
    ms: (previewAt as number) - start,
    longestPauseMs: longest,
    bytes: file.size,
    credentials,
    skipped: skippedCount,
  };
}

export const previewBench = { passwordPreview };
