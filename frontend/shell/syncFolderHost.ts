/**
 * The page's calls to the desktop host for a sync folder. The page never names a path: it asks
 * the host to let the user choose a folder and gets an opaque id for it, then lists, reads and
 * writes the folder's files by that id on its own origin (`/sync/<id>/…`), and may follow the
 * folder to hear when another program (a sync tool) changed something in it. The words go as
 * cancelable events on the document, which the host's relay cancels; an answer comes back as a
 * `tavrin-host-sync` event carrying the request's id. In a browser nobody cancels them, and every
 * call fails with `NoSyncHost`.
 */

/** A file of the folder, as the host lists it: `<machine>/<file>`, bytes, milliseconds. */
export interface SyncFolderFile {
  name: string;
  size: number;
  modified: number;
}

export interface ChosenSyncFolder {
  /** The id the host keeps the folder under: 32 lower-case hex digits. */
  folder: string;
  /** The folder as the user reads it. */
  name: string;
  /** This computer's name, as the host knows it: the machine's name until the user gives one. */
  machine: string;
}

/** Written under its final name, or refused because a file of that name is already there. */
export type SyncWriteResult = 'written' | 'exists';

/** There is no host that takes the words (the page runs in a browser). */
export class NoSyncHost extends Error {
  constructor() {
    super('Sync folders need the desktop program.');
    this.name = 'NoSyncHost';
  }
}

/** The host refused a word or a request; the message is the host's reason. */
export class SyncHostRefusal extends Error {
  constructor(
    message: string,
    readonly status?: number,
  ) {
    super(message);
    this.name = 'SyncHostRefusal';
  }
}

interface HostAnswer {
  request: string;
  state: string;
  folder: string;
  name: string;
  reason: string;
  machine: string;
}

type SyncWord = 'choose' | 'forget' | 'follow' | 'unfollow';

const FOLDER_ID = /^[0-9a-f]{32}$/;
const FILE_NAME = /^[0-9a-f]{32}\/[^/]+$/;

export interface SyncFolderHostOptions {
  target?: EventTarget;
  fetch?: typeof globalThis.fetch;
  /** A fresh request id for each word; ASCII letters, digits, "-" and "_". */
  newRequestId?: () => string;
}

export interface SyncFolderHost {
  /** Shows the host's folder chooser; null when the user cancelled it. */
  choose(): Promise<ChosenSyncFolder | null>;
  /** The host forgets the folder: its id reaches nothing from then on. */
  forget(folder: string): Promise<void>;
  list(folder: string): Promise<SyncFolderFile[]>;
  read(folder: string, name: string): Promise<Uint8Array<ArrayBuffer>>;
  /** Written once the file is on the disk under its final name. */
  write(folder: string, name: string, bytes: Uint8Array<ArrayBuffer>): Promise<SyncWriteResult>;
  /**
   * Calls `onChange` whenever the host saw something change in the folder (once changes have
   * paused); resolves to a function that stops following it.
   */
  follow(folder: string, onChange: () => void): Promise<() => Promise<void>>;
}

function checkFolderId(folder: string): void {
  if (!FOLDER_ID.test(folder)) throw new SyncHostRefusal(`Not a sync folder id: ${folder}`);
}

function fileAddress(folder: string, name: string): string {
  checkFolderId(folder);
  if (!FILE_NAME.test(name)) throw new SyncHostRefusal(`Not a file of a sync folder: ${name}`);
  const [machine, file] = name.split('/');
  return `/sync/${folder}/${machine}/${encodeURIComponent(file)}`;
}

function parseAnswer(detail: unknown): HostAnswer | undefined {
  if (typeof detail !== 'string') return undefined;
  try {
    const answer = JSON.parse(detail) as Partial<HostAnswer>;
    if (typeof answer.request !== 'string' || typeof answer.state !== 'string') return undefined;
    return {
      request: answer.request,
      state: answer.state,
      folder: typeof answer.folder === 'string' ? answer.folder : '',
      name: typeof answer.name === 'string' ? answer.name : '',
      reason: typeof answer.reason === 'string' ? answer.reason : '',
      machine: typeof answer.machine === 'string' ? answer.machine : '',
    };
  } catch {
    return undefined;
  }
}

function isListedFile(file: unknown): file is SyncFolderFile {
  const entry = file as Partial<SyncFolderFile> | null;
  return (
    typeof entry?.name === 'string' &&
    FILE_NAME.test(entry.name) &&
    Number.isSafeInteger(entry.size) &&
    Number.isSafeInteger(entry.modified)
  );
}

let requestCount = 0;
const defaultRequestId = () => `sync-${Date.now().toString(36)}-${++requestCount}`;

export function createSyncFolderHost(options: SyncFolderHostOptions = {}): SyncFolderHost {
  const target = options.target ?? globalThis.document;
  const fetchFrom = options.fetch ?? ((...args) => globalThis.fetch(...args));
  const newRequestId = options.newRequestId ?? defaultRequestId;

  /** Fires `word` and resolves to the host's answer to it, whatever answers come between. */
  function ask(word: SyncWord, folder = ''): Promise<HostAnswer> {
    if (!target) return Promise.reject(new NoSyncHost());
    const request = newRequestId();
    return new Promise((resolve, reject) => {
      const listen = (event: Event) => {
        const answer = parseAnswer((event as CustomEvent<unknown>).detail);
        if (answer?.request !== request) return;
        target.removeEventListener('tavrin-host-sync', listen);
        resolve(answer);
      };
      target.addEventListener('tavrin-host-sync', listen);
      const detail = JSON.stringify(word === 'choose' ? { request } : { request, folder });
      const taken = !target.dispatchEvent(
        new CustomEvent(`tavrin-host-sync-${word}`, { detail, cancelable: true }),
      );
      if (!taken) {
        target.removeEventListener('tavrin-host-sync', listen);
        reject(new NoSyncHost());
      }
    });
  }

  async function expect(word: SyncWord, state: string, folder?: string): Promise<HostAnswer> {
    if (folder !== undefined) checkFolderId(folder);
    const answer = await ask(word, folder);
    if (answer.state !== state) {
      throw new SyncHostRefusal(answer.reason || `The host answered "${answer.state}".`);
    }
    return answer;
  }

  async function fetchOk(address: string, init?: RequestInit): Promise<Response> {
    const response = await fetchFrom(address, { cache: 'no-store', ...init });
    if (!response.ok) {
      const reason = await response.text().catch(() => '');
      throw new SyncHostRefusal(reason || `The host answered ${response.status}.`, response.status);
    }
    return response;
  }

  return {
    async choose() {
      const answer = await ask('choose');
      if (answer.state === 'cancelled') return null;
      if (answer.state !== 'chosen' || !FOLDER_ID.test(answer.folder)) {
        throw new SyncHostRefusal(answer.reason || 'No folder was chosen.');
      }
      return { folder: answer.folder, name: answer.name, machine: answer.machine };
    },

    async forget(folder) {
      await expect('forget', 'forgotten', folder);
    },

    async list(folder) {
      checkFolderId(folder);
      const listing = (await (await fetchOk(`/sync/${folder}/`)).json()) as { files?: unknown };
      if (!Array.isArray(listing.files)) throw new SyncHostRefusal('The listing was malformed.');
      return listing.files.filter(isListedFile).map(({ name, size, modified }) => ({
        name,
        size,
        modified,
      }));
    },

    async read(folder, name) {
      const response = await fetchOk(fileAddress(folder, name));
      return new Uint8Array(await response.arrayBuffer());
    },

    async write(folder, name, bytes) {
      const address = fileAddress(folder, name);
      try {
        await fetchOk(address, { method: 'PUT', body: bytes });
        return 'written';
      } catch (failure) {
        if (failure instanceof SyncHostRefusal && failure.status === 409) return 'exists';
        throw failure;
      }
    },

    async follow(folder, onChange) {
      checkFolderId(folder);
      const onChanged = (event: Event) => {
        if ((event as CustomEvent<unknown>).detail === folder) onChange();
      };
      target?.addEventListener('tavrin-sync-changed', onChanged);
      try {
        await expect('follow', 'following', folder);
      } catch (failure) {
        target?.removeEventListener('tavrin-sync-changed', onChanged);
        throw failure;
      }
      let stopped = false;
      return async () => {
        if (stopped) return;
        stopped = true;
        target?.removeEventListener('tavrin-sync-changed', onChanged);
        await expect('unfollow', 'stopped', folder);
      };
    },
  };
}
