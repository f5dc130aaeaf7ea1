// The workspace's figures: a batch import against the key derivations it cannot avoid, and the
// item list of a 5,000-item vault answering a keystroke, in logic alone and on screen.
import { render } from 'preact';
import '../../frontend/design/theme.css';
import {
  clearKeyCache,
  deriveVaultKey,
  makeCanary,
  toHex,
  type SealedPayload,
} from '../../frontend/crypto/sealedPayload';
import { createSealerPool, startSealersAhead } from '../../frontend/crypto/sealerPool';
import { createShellStore, type ShellStore } from '../../frontend/shell/shellStore';
import { logActivity } from '../../frontend/shell/activityStream';
import { ShellContext } from '../../frontend/shell/useShell';
import type { ItemCategory, VaultItem, VaultRecord } from '../../frontend/storage/records';
import { buildVaultArchive, readVaultArchive } from '../../frontend/storage/vaultArchive';
import { addItem, addItems } from '../../frontend/storage/vaultDatabase';
import { importFiles, startImportWorkers } from '../../frontend/workspace/fileImport';
import { beginPasswordImport, confirmPasswordImport } from '../../frontend/transfer/passwordImport';
import { computeVisibleItems } from '../../frontend/workspace/visibleItems';
import { WorkspaceScreen } from '../../frontend/workspace/WorkspaceScreen';

const PASSCODE = 'bench passcode \u{1F511}';
const runId = Date.now().toString(36);
let vaultCounter = 0;

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

function openStore(itemList: VaultItem[] = []): ShellStore {
  vaultCounter += 1;
  return createShellStore({
    ...createShellStore().get(),
    currentView: 'workspace',
    openVault: { vaultName: `Bench import ${runId}-${vaultCounter}`, vaultKey: PASSCODE },
    itemList,
  });
}

/** The time between a picker's opening and the user's choice, at the least. */
const WORKERS_START_MS = 500;

/** `count` files of 1 KiB imported as one batch, as a drop or a picker choice does. */
async function importBatch(count: number, workers?: number) {
  const files = Array.from(
    { length: count },
    (_, i) => new File([new Uint8Array(1024).fill(i)], `file-${i}.bin`),
  );
  const store = openStore();
  // the workers start as the picker opens or the files are dragged over, as in the program; the
  // user's choice takes longer than their start. `workers` tries a pool of another width.
  if (workers) startSealersAhead(() => createSealerPool(workers));
  else startImportWorkers();
  await new Promise((resolve) => setTimeout(resolve, WORKERS_START_MS));
  const pauses = watchPauses();
  const start = performance.now();
  try {
    await importFiles(store, files);
  } finally {
    pauses.stop();
  }
  const ms = performance.now() - start;
  clearKeyCache();
  if (store.get().itemList.length !== count) throw new Error('the batch lost files');
  return { ms, longestPauseMs: pauses.longest };
}

/**
 * Where the time of such a batch goes, each part timed alone: reading the files; the workers'
 * start-up and first seal; all the seals on a fresh pool and again on the same pool, warm; every
 * item stored with its own addItem, and all of them with one addItems; the list appended and the
 * activity line logged per file. For development (BENCH_FIGURES=import prints it).
 */
async function importParts(count: number) {
  const files = Array.from(
    { length: count },
    (_, i) => new File([new Uint8Array(1024).fill(i)], `file-${i}.bin`),
  );
  const parts: [string, number][] = [];
  const time = async <T,>(name: string, work: () => Promise<T> | T): Promise<T> => {
    const start = performance.now();
    const result = await work();
    parts.push([name, performance.now() - start]);
    return result;
  };
  const bytes = await time('read', () =>
    Promise.all(files.map(async (file) => new Uint8Array(await file.arrayBuffer()))),
  );
  const pool = await time('pool created', () => createSealerPool());
  let sealed: SealedPayload[];
  try {
    await time('first seal on the new pool', () => pool.seal(bytes[0], PASSCODE));
    await time(`${count} seals on the started pool`, () =>
      Promise.all(bytes.map((b) => pool.seal(b, PASSCODE))),
    );
    sealed = await time(`${count} seals again, warm`, () =>
      Promise.all(bytes.map((b) => pool.seal(b, PASSCODE))),
    );
  } finally {
    pool.close();
  }
  // the same seals on a pool of another width, started and warmed first
  const width = pool.size === 2 ? 3 : 2;
  const other = createSealerPool(width);
  try {
    await Promise.all(bytes.slice(0, width).map((b) => other.seal(b, PASSCODE)));
    await time(`${count} seals on a warm pool of ${width}`, () =>
      Promise.all(bytes.map((b) => other.seal(b, PASSCODE))),
    );
  } finally {
    other.close();
  }
  const items = (vaultName: string) =>
    sealed.map((encryptedPayload, i): VaultItem => ({
      id: `tavrin-${runId}-${vaultCounter}-${i}`,
      vaultName,
      name: files[i].name,
      category: 'File',
      mimeType: 'application/octet-stream',
      size: files[i].size,
      encryptedPayload,
      createdAt: new Date().toISOString(),
    }));
  const one = openStore();
  const eachVault = one.get().openVault!.vaultName;
  await time(`${count} addItem one by one`, async () => {
    for (const item of items(eachVault)) await addItem(eachVault, item);
  });
  const batchVault = openStore().get().openVault!.vaultName;
  await time(`one addItems of ${count}`, () => addItems(batchVault, items(batchVault)));
  const listed = items(eachVault);
  await time(`${count} list appends and activity lines`, () => {
    for (const item of listed) {
      one.update((state) => ({ itemList: [...state.itemList, item] }));
      logActivity(one, `Encrypted & stored [${item.name}] (1.0 KB) as AES-256 block under [File].`);
    }
  });
  clearKeyCache();
  return { parts, workers: pool.size };
}

/** The longest gap between the runs of a timer that asks to run every 10 ms, until stopped. */
function watchPauses() {
  let last = performance.now();
  const watch = { longest: 0, stop: () => clearInterval(probe) };
  const probe = setInterval(() => {
    const now = performance.now();
    watch.longest = Math.max(watch.longest, now - last);
    last = now;
  }, 10);
  return watch;
}

/**
 * `count` rows of a browser's password export imported as one batch: read, previewed, then every
 * row sealed (on the page's workers) and stored. Also the longest time the page's thread was
 * held meanwhile, seen by a timer that asks to run every 10 ms.
 */
async function passwordImport(count: number) {
  const rows = Array.from(
    { length: count },
    (_, i) => `site${i}.example.com,https://site${i}.example.com/,user${i},pw-${i},`,
  );
  const file = new File([`name,url,username,password,note\n${rows.join('\n')}\n`], 'rows.csv');
  const store = openStore();
  const pauses = watchPauses();
  const start = performance.now();
  try {
    await beginPasswordImport(store, file);
    await confirmPasswordImport(store);
  } finally {
    pauses.stop();
  }
  const ms = performance.now() - start;
  clearKeyCache();
  if (store.get().itemList.length !== count) throw new Error('the import lost rows');
  return { ms, longestPauseMs: pauses.longest };
}

/** The floor of that batch: one fresh derivation per file, one after another. */
async function derivations(count: number) {
  const start = performance.now();
  for (let i = 0; i < count; i++) {
    await deriveVaultKey(PASSCODE, crypto.getRandomValues(new Uint8Array(16)));
  }
  const ms = performance.now() - start;
  clearKeyCache();
  return { ms };
}

// ---- a sealed backup verified -----------------------------------------------------------------

let backup: { text: string; items: number } | null = null;

/** A sealed backup of `count` small notes, each under its own derivation; made once, on the workers. */
async function sealedBackup(count: number): Promise<string> {
  if (backup?.items === count) return backup.text;
  const pool = createSealerPool();
  try {
    const record: VaultRecord = {
      name: 'Bench_Backup',
      canary: await makeCanary(PASSCODE),
      biometricEnrollment: false,
      createdAt: new Date(Date.UTC(2026, 0, 1)).toISOString(),
    };
    const items = await Promise.all(
      Array.from({ length: count }, async (_, i): Promise<VaultItem> => {
        const text = `note ${i} about ${WORDS[i % WORDS.length]}`;
        return {
          id: `tavrin-backup-${String(i).padStart(5, '0')}`,
          vaultName: record.name,
          name: `note ${i}.txt`,
          category: 'Text',
          mimeType: 'text/plain',
          size: text.length,
          encryptedPayload: await pool.seal(text, PASSCODE),
          createdAt: record.createdAt,
        };
      }),
    );
    backup = { text: await buildVaultArchive(record, items, PASSCODE, new Date()), items: count };
    return backup.text;
  } finally {
    pool.close();
    clearKeyCache();
  }
}

/** A backup of `count` items verified as a restore verifies it: its code, and every payload opened on the workers. */
async function backupVerification(count: number) {
  const text = await sealedBackup(count);
  const file = new File([text], 'Bench_Backup.tkvault');
  const pool = createSealerPool();
  const pauses = watchPauses();
  const start = performance.now();
  try {
    const contents = await readVaultArchive(file, PASSCODE, undefined, undefined, pool);
    if (contents.items.length !== count) throw new Error('the backup lost items');
  } finally {
    pauses.stop();
    pool.close();
  }
  return { ms: performance.now() - start, longestPauseMs: pauses.longest, workers: pool.size };
}

// ---- a vault of 5,000 items ----------------------------------------------------------------

const WORDS = [
  'report',
  'invoice',
  'passport',
  'photo',
  'notes',
  'contract',
  'scan',
  'key',
  'draft',
  'résumé',
];
const CATEGORIES: ItemCategory[] = ['Credential', 'Text', 'File', 'Image'];

function largeVault(count: number): VaultItem[] {
  const start = Date.parse('2024-01-01T00:00:00.000Z');
  return Array.from({ length: count }, (_, i) => ({
    id: `tavrin-${i.toString(36).padStart(6, '0')}`,
    vaultName: 'Bench',
    name: `${WORDS[i % WORDS.length]} ${WORDS[(i * 7) % WORDS.length]} ${i}.pdf`,
    category: CATEGORIES[i % CATEGORIES.length],
    mimeType: i % 3 === 0 ? 'image/png' : 'application/pdf',
    size: 1000 + i,
    encryptedPayload: {
      ciphertext: 'AAAA',
      salt: toHex(new Uint8Array(16)),
      iv: toHex(new Uint8Array(12)),
      algorithm: 'AES-GCM-256',
      iterations: 100000,
      tagLength: 128,
    },
    // some share a millisecond, as items saved together do
    createdAt: new Date(start + Math.floor(i / 3) * 60_000).toISOString(),
  }));
}

/** Typing "report" and deleting it again, one keystroke at a time; the search box's values. */
const KEYSTROKES = [
  'r',
  're',
  'rep',
  'repo',
  'repor',
  'report',
  'repor',
  'repo',
  'rep',
  're',
  'r',
  '',
];

/** The slowest keystroke's computeVisibleItems (median of the rounds), under each sort key. */
function visibleItemsPerKeystroke(count: number, rounds: number) {
  const worst: number[] = [];
  for (let round = 0; round < rounds; round++) {
    // a new list each round, so no round finds the order of the one before
    const items = largeVault(count);
    let slowest = 0;
    for (const sortKey of ['newest', 'alpha-asc'] as const) {
      // the list was on screen, in this order, before the first keystroke
      computeVisibleItems(items, { searchText: '', categoryFilter: 'All', sortKey });
      for (const searchText of KEYSTROKES) {
        const start = performance.now();
        computeVisibleItems(items, { searchText, categoryFilter: 'All', sortKey });
        slowest = Math.max(slowest, performance.now() - start);
      }
    }
    worst.push(slowest);
  }
  return { ms: median(worst) };
}

const nextFrameDrawn = () =>
  new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

/**
 * The workspace of a 5,000-item vault on screen; each keystroke is typed into the search box and
 * timed until the frame after it has been drawn. The slowest keystroke, median of the rounds.
 */
async function keystrokeToGrid(count: number, rounds: number) {
  const host = document.createElement('div');
  document.body.append(host);
  const store = openStore(largeVault(count));
  render(
    <ShellContext.Provider value={store}>
      <WorkspaceScreen />
    </ShellContext.Provider>,
    host,
  );
  await nextFrameDrawn();
  const search = host.querySelector<HTMLInputElement>('#input-workspace-search')!;
  const worst: number[] = [];
  const all: number[] = [];
  try {
    // one round first, untimed, so the engine has compiled what typing runs
    for (let round = -1; round < rounds; round++) {
      let slowest = 0;
      for (const text of KEYSTROKES) {
        const start = performance.now();
        search.value = text;
        search.dispatchEvent(new Event('input', { bubbles: true }));
        await nextFrameDrawn();
        const ms = performance.now() - start;
        if (round < 0) continue;
        all.push(ms);
        slowest = Math.max(slowest, ms);
      }
      if (round >= 0) worst.push(slowest);
    }
    const cards = host.querySelectorAll('article').length;
    return { ms: median(worst), medianMs: median(all), cardsDrawn: cards };
  } finally {
    render(null, host);
    host.remove();
  }
}

export const workspaceBench = {
  backupVerification,
  importBatch,
  importParts,
  passwordImport,
  derivations,
  visibleItemsPerKeystroke,
  keystrokeToGrid,
};
