import { beforeEach, describe, expect, it, vi } from 'vitest';
import { sealPayload } from '../crypto/sealedPayload';
import { createSealerPool } from '../crypto/sealerPool';
import { writeCredentialPlaintext } from '../shell/credentialPlaintext';
import type { ShellStore } from '../shell/shellStore';
import { lockVault } from '../shell/vaultLifecycle';
import type { VaultItem } from '../storage/records';
import { addItems } from '../storage/vaultDatabase';
import { logged } from '../testing/activityLog';
import { openShell } from '../testing/shellKit';
import { freshProfile } from '../testing/storeKit';
import { DOWNLOAD_REPORT_WAIT_MS, saveTextFile, type DownloadOutcome } from '../design/download';
import { standInDownloadHost } from '../testing/downloadHost';
import { planImport } from './importPlan';
import { readKeePassXml } from './keepassXml';
import {
  beginPasswordExport,
  chooseExportFormat,
  exportedLine,
  submitPasswordExport,
} from './passwordExport';
import {
  formulaQuoting,
  isOwnCsvExport,
  unquotesByDefault,
  guessColumnMapping,
  readCsvEntries,
  readPasswordSource,
} from './passwordSources';

const VAULT = 'Personal';
const PASSCODE = 'correct horse ✓';

beforeEach(() => freshProfile());

// values that test every escape: quotes, markup, a carriage return, tabs, formula starts, non-ASCII
const CREDENTIALS = [
  {
    name: 'Mail, "Work" <main> & co',
    username: 'ünï "q", user',
    password: 'a\rb\tc"<&>',
    notes: 'one\ntwo',
  },
  { name: '=HYPERLINK("x")', username: '-minus', password: '+49 30 1234', notes: "@at\n'quoted" },
  {
    name: 'Plain',
    username: 'ada',
    password: '  spaced  ',
    notes: '',
    otp: 'otpauth://totp/Plain:ada?secret=JBSWY3DPEHPK3PXP&issuer=Plain&algorithm=SHA256&digits=8&period=60',
  },
];
const NOTE = { name: 'Recovery codes', text: '1111\t2222\n3333 🔑' };

let counter = 0;
async function item(
  name: string,
  category: VaultItem['category'],
  content: string,
): Promise<VaultItem> {
  counter += 1;
  return {
    id: `tavrin-export${counter}`,
    vaultName: VAULT,
    name,
    category,
    mimeType: category === 'Credential' ? 'application/json' : 'text/plain',
    size: content.length,
    encryptedPayload: await sealPayload(content, PASSCODE),
    createdAt: '2026-12-17T10:20:30.456Z',
  };
}

async function vaultStore(): Promise<ShellStore> {
  const items = [
    ...(await Promise.all(
      CREDENTIALS.map((c) => item(c.name, 'Credential', writeCredentialPlaintext(c))),
    )),
    await item(NOTE.name, 'Text', NOTE.text),
    await item('photo.png', 'Image', 'not a picture'),
  ];
  // the export reads each item's contents from the store, as the list holds none
  await addItems(VAULT, items);
  return openShell(VAULT, PASSCODE, items);
}

/** A download that is written at once, keeping what it was given. */
function recordingSave(
  outcome: (fileName: string) => DownloadOutcome = (fileName) => ({ kind: 'finished', fileName }),
) {
  const saved: { fileName: string; text: Promise<string>; type: string | undefined }[] = [];
  const save = vi.fn(async (fileName: string, text: string, type?: string) => {
    saved.push({ fileName, text: Promise.resolve(text), type });
    return outcome(fileName);
  });
  return { save, saved };
}

const pagePool = () => createSealerPool(2, () => null);

const expectedCredentials = CREDENTIALS.map((c) => ({
  kind: 'credential',
  label: c.name,
  username: c.username,
  password: c.password,
  notes: c.notes,
  ...(c.otp ? { otp: c.otp } : {}),
}));
const expectedNote = {
  kind: 'note',
  label: NOTE.name,
  username: '',
  password: '',
  notes: NOTE.text,
};

const plain = (
  items: {
    kind: string;
    label: string;
    username: string;
    password: string;
    notes: string;
    otp?: string;
  }[],
) =>
  items.map(({ kind, label, username, password, notes, otp }) => ({
    kind,
    label,
    username,
    password,
    notes,
    ...(otp ? { otp } : {}),
  }));

describe('the unsealed export', { timeout: 30_000 }, () => {
  it('asks for the passcode again: a wrong one exports nothing', async () => {
    const store = await vaultStore();
    const { save } = recordingSave();
    beginPasswordExport(store);
    await submitPasswordExport(store, 'correct horse', save, pagePool());
    expect(save).not.toHaveBeenCalled();
    expect(store.get().passwordExport).toEqual({
      step: 'confirm',
      format: 'xml',
      error: 'That is not the master passcode of this vault.',
    });
  });

  it('writes KeePass 2 XML whose every value reads back exactly; files stay out', async () => {
    const store = await vaultStore();
    const { save, saved } = recordingSave();
    beginPasswordExport(store);
    await submitPasswordExport(store, PASSCODE, save, pagePool());
    expect(saved.map(({ fileName, type }) => [fileName, type])).toEqual([
      ['Personal-unsealed.xml', 'application/xml'],
    ]);
    const xml = await saved[0].text;
    // a carriage return goes as a reference, which no XML reader turns into a line feed
    expect(xml).toContain('a&#13;b\tc&quot;&lt;&amp;&gt;');
    // one-time codes where KeePassXC keeps them, and only for the credential that has them
    expect(xml.match(/<Key>otp<\/Key>/g)).toHaveLength(1);
    expect(xml).toContain(
      '<Key>otp</Key>\n\t\t\t\t\t<Value ProtectInMemory="True">otpauth://totp/Plain:ada?secret=JBSWY3DPEHPK3PXP&amp;issuer=Plain&amp;algorithm=SHA256&amp;digits=8&amp;period=60</Value>',
    );
    const { entries, skipped } = await readKeePassXml(xml);
    expect(plain((await planImport(entries, skipped)).candidates)).toEqual([
      ...expectedCredentials,
      expectedNote,
    ]);
    expect(xml).not.toContain('photo.png');
    expect(logged(store)).toEqual([exportedLine(3, 1, 'Personal-unsealed.xml')]);
    expect(exportedLine(3, 1, 'Personal-unsealed.xml')).toBe(
      'Exported 3 credentials and 1 note unsealed to Personal-unsealed.xml',
    );
    expect(store.get().passwordExport).toBeNull();
    expect(store.get().dialogRequest).toMatchObject({
      title: 'Unsealed Export Saved',
      message: expect.stringContaining('"Personal-unsealed.xml" is in your Download folder'),
    });
  });

  it('writes CSV in KeePassXC columns with formula-looking cells behind a quote, and it imports back to the same items', async () => {
    const store = await vaultStore();
    const { save, saved } = recordingSave();
    beginPasswordExport(store);
    chooseExportFormat(store, 'csv');
    await submitPasswordExport(store, PASSCODE, save, pagePool());
    expect(saved[0].fileName).toBe('Personal-unsealed.csv');
    const csv = await saved[0].text;
    expect(csv.split('\r\n')[0]).toBe(
      '"Group","Title","Username","Password","URL","Notes","TOTP","Icon","Last Modified","Created"',
    );
    expect(csv).toContain(`"'=HYPERLINK(""x"")","'-minus","'+49 30 1234"`);
    expect(csv).toContain(`"'@at\n'quoted"`);
    expect(csv).toContain(`"","otpauth://totp/Plain:ada?secret=JBSWY3DPEHPK3PXP&issuer=Plain`);

    const source = await readPasswordSource(csv);
    if (source.shape !== 'csv') throw new Error('not read as CSV');
    expect(source.format).toBe('KeePassXC CSV');
    expect(isOwnCsvExport(source)).toBe(true);
    const unquoteFormulas = unquotesByDefault(await formulaQuoting(source), isOwnCsvExport(source));
    expect(unquoteFormulas).toBe(true);
    const { entries, skipped } = await readCsvEntries(source, {
      mapping: guessColumnMapping(source.header),
      unquoteFormulas,
    });
    expect(plain((await planImport(entries, skipped)).candidates)).toEqual([
      ...expectedCredentials,
      expectedNote,
    ]);
  });

  it('counts as done only once the file is written: a failed write is reported with its reason and file', async () => {
    const store = await vaultStore();
    const { save } = recordingSave((fileName) => ({
      kind: 'failed',
      fileName,
      reason: 'No space left on device',
    }));
    beginPasswordExport(store);
    await submitPasswordExport(store, PASSCODE, save, pagePool());
    expect(logged(store)).toEqual([]);
    expect(store.get().dialogRequest).toMatchObject({
      title: 'Export Failed',
      message:
        '"Personal-unsealed.xml" could not be saved in the Download folder: No space left on device. Nothing of the vault was exported.',
    });
  });

  it('whose end the host never reports leaves "Writing" after a bound: an alert names the file, nothing is logged', async () => {
    const store = await vaultStore();
    const host = standInDownloadHost();
    // the download's wait runs on a fake clock; the unsealing before it keeps the real one
    let markOffered!: () => void;
    const offered = new Promise<void>((resolve) => (markOffered = resolve));
    const save = (fileName: string, text: string, type?: string) => {
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
      const saving = saveTextFile(fileName, text, type);
      markOffered();
      return saving;
    };
    try {
      beginPasswordExport(store);
      const exporting = submitPasswordExport(store, PASSCODE, save, pagePool());
      await offered;
      expect(host.clicked.map((c) => c.fileName)).toEqual(['Personal-unsealed.xml']);
      await vi.advanceTimersByTimeAsync(DOWNLOAD_REPORT_WAIT_MS - 1);
      expect(store.get().passwordExport).toMatchObject({ step: 'writing' });
      await vi.advanceTimersByTimeAsync(1);
      await exporting;
      expect(store.get().passwordExport).toBeNull();
      expect(logged(store)).toEqual([]);
      expect(store.get().dialogRequest).toMatchObject({
        isOpen: true,
        title: 'Export Not Confirmed',
        message:
          'Saving "Personal-unsealed.xml" could not be confirmed: look in your Download folder for "Personal-unsealed.xml" (perhaps with a number added) before you try again. If it is there, it holds 3 credentials and 1 note of vault "Personal" unsealed: delete it once you no longer need it.',
      });
      // the dialog opens again for another try
      beginPasswordExport(store);
      expect(store.get().passwordExport).toMatchObject({ step: 'confirm' });
    } finally {
      host.stop();
      vi.useRealTimers();
    }
  });

  it('names an item XML cannot carry and writes nothing', async () => {
    const store = await vaultStore();
    const bell = await item(
      'Old terminal',
      'Credential',
      writeCredentialPlaintext({ username: 'u', password: 'ding\u0007', notes: '' }),
    );
    await addItems(VAULT, [bell]);
    store.update((state) => ({ itemList: [...state.itemList, bell] }));
    const { save } = recordingSave();
    beginPasswordExport(store);
    await submitPasswordExport(store, PASSCODE, save, pagePool());
    expect(save).not.toHaveBeenCalled();
    expect(store.get().dialogRequest).toMatchObject({
      title: 'Export Failed',
      message: expect.stringContaining('"Old terminal" holds a control character'),
    });
  });

  it('a lock while the items are unsealed ends it with nothing written', async () => {
    const store = await vaultStore();
    const { save } = recordingSave();
    beginPasswordExport(store);
    const done = submitPasswordExport(store, PASSCODE, save, pagePool());
    await vi.waitUntil(() => store.get().passwordExport?.step === 'unsealing');
    lockVault(store);
    await done;
    expect(save).not.toHaveBeenCalled();
    expect(store.get().passwordExport).toBeNull();
  });
});
