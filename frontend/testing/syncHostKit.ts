// A stand-in for the host's sync folders, for the tests of what syncs: one folder, held in
// memory, that the test carries to another machine's stand-in as a sync tool would.
import {
  SyncHostRefusal,
  type ChosenSyncFolder,
  type SyncFolderFile,
  type SyncFolderHost,
  type SyncWriteResult,
} from '../shell/syncFolderHost';

export const FOLDER_ID = 'f'.repeat(32);

export class SyncHostStandIn implements SyncFolderHost {
  readonly files = new Map<string, Uint8Array<ArrayBuffer>>();
  /** What the chooser gives next: null as if the user cancelled it. */
  chosen: ChosenSyncFolder | null;
  readonly forgotten: string[] = [];
  private readonly followers = new Set<() => void>();

  constructor(machine: string, folderName = `/home/${machine}/Sync`) {
    this.chosen = { folder: FOLDER_ID, name: folderName, machine };
  }

  async choose() {
    return this.chosen;
  }
  async forget(folder: string) {
    this.forgotten.push(folder);
  }
  private check(folder: string) {
    if (folder !== FOLDER_ID) throw new SyncHostRefusal('unknown sync folder', 404);
  }
  async list(folder: string): Promise<SyncFolderFile[]> {
    this.check(folder);
    return [...this.files].map(([name, bytes]) => ({ name, size: bytes.length, modified: 0 }));
  }
  async read(folder: string, name: string) {
    this.check(folder);
    const bytes = this.files.get(name);
    if (!bytes) throw new SyncHostRefusal('no such file', 404);
    return bytes;
  }
  async write(
    folder: string,
    name: string,
    bytes: Uint8Array<ArrayBuffer>,
  ): Promise<SyncWriteResult> {
    this.check(folder);
    if (this.files.has(name)) return 'exists';
    this.files.set(name, bytes);
    return 'written';
  }
  async follow(folder: string, onChange: () => void) {
    this.check(folder);
    this.followers.add(onChange);
    return async () => {
      this.followers.delete(onChange);
    };
  }

  get following(): number {
    return this.followers.size;
  }

  /** A sync tool brings the other machine's files here, and the host tells who follows. */
  carryFrom(other: SyncHostStandIn): void {
    for (const [name, bytes] of other.files) if (!this.files.has(name)) this.files.set(name, bytes);
    for (const follower of this.followers) follower();
  }
}
