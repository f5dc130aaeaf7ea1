import { cleanup, fireEvent, screen } from '@testing-library/preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ShellStore } from '../shell/shellStore';
import { item } from '../testing/fixtures';
import { renderWithShell } from '../testing/renderWithShell';
import type { VaultItem } from '../storage/records';
import * as database from '../storage/vaultDatabase';
import { addItems } from '../storage/vaultDatabase';
import { WorkspaceScreen } from './WorkspaceScreen';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const VAULT_NAME = 'Very_Long_Vault_Name_That_Will_Not_Fit';

function mount(itemList: VaultItem[] = [], vaultKey = 'short'): ShellStore {
  return renderWithShell(<WorkspaceScreen />, {
    currentView: 'workspace',
    openVault: { vaultName: VAULT_NAME, vaultKey },
    itemList,
  });
}

const text = (id: string) => document.getElementById(id)?.textContent?.trim();

const SAMPLE = [
  item('tavrin-a', 'V', { name: 'bank login', category: 'Credential', size: 100 }),
  item('tavrin-b', 'V', { name: 'cat.png', category: 'Image', mimeType: 'image/png', size: 156 }),
  item('tavrin-c', 'V', { name: 'diary', category: 'Text', size: 0 }),
];

describe('WorkspaceScreen', () => {
  it('carries every id of both layouts', () => {
    mount(SAMPLE);
    const ids = [
      'btn-mobile-shut-vault',
      'btn-mobile-tab-vault',
      'btn-mobile-tab-sidebar',
      'btn-disconnect-vault',
      ...['All', 'Credential', 'Text', 'File', 'Image'].flatMap((id) => [
        `btn-filter-category-${id}`,
        `btn-mobile-quick-filter-${id}`,
      ]),
      ...['Credential', 'Text', 'File', 'Image'].map((id) => `btn-add-file-${id}`),
      'input-workspace-search',
      'select-workspace-sort',
      'btn-add-credential',
      'btn-add-text-note',
      'workspace-native-file-picker',
      'category-file-picker',
      'file-dropzone',
      'mobile-file-importer-container',
      'btn-mobile-import-file',
      ...['open', 'edit', 'delete'].map((action) => `btn-${action}-item-tavrin-a`),
    ];
    expect(ids.filter((id) => !document.getElementById(id))).toEqual([]);
    expect(document.getElementById('btn-add-file-All')).toBeNull();
    expect(document.getElementById('btn-add-file-Image')?.title).toBe(
      'Add/Encrypt new Encrypted Images',
    );
    expect(document.getElementById('btn-delete-item-tavrin-a')?.title).toBe('Shred block');
    expect(document.getElementById('btn-edit-item-tavrin-a')?.title).toBe('Edit properties');
  });

  it('shows an empty vault as zeros everywhere', () => {
    mount([]);
    expect(text('btn-mobile-tab-vault')).toBe('Vault Items (0)');
    expect(text('btn-filter-category-All')).toBe('All Secure Blobs0');
    expect(screen.getByText('0.0 KB used')).toBeTruthy();
    expect(screen.getByText('SECURE MOUNTED DIRECTORIES (0)')).toBeTruthy();
    expect(screen.getByText('No encrypted sector blocks match your selection.')).toBeTruthy();
    expect(screen.getByText('80%')).toBeTruthy();
  });

  it('narrows the tab count by the search while the category counts stay whole', () => {
    const store = mount(SAMPLE);
    expect(screen.getByText('0.3 KB used')).toBeTruthy();
    fireEvent.input(document.getElementById('input-workspace-search')!, {
      target: { value: 'CAT' },
    });
    expect(store.get().searchText).toBe('CAT');
    expect(text('btn-mobile-tab-vault')).toBe('Vault Items (1)');
    expect(screen.getByText('SECURE MOUNTED DIRECTORIES (1)')).toBeTruthy();
    expect(text('btn-mobile-quick-filter-All')).toBe('All (3)');
    expect(text('btn-filter-category-Image')).toBe('Encrypted Images1');
  });

  it('a sidebar "+" of File picks the category, shows the list and opens the category picker', () => {
    const store = mount(SAMPLE);
    act(() => store.update({ categoryFilter: 'Text', workspaceTab: 'sidebar' }));
    const picker = document.getElementById('category-file-picker') as HTMLInputElement;
    const opened = vi.spyOn(picker, 'click').mockImplementation(() => undefined);
    fireEvent.click(document.getElementById('btn-add-file-File')!);
    expect(store.get()).toMatchObject({
      categoryFilter: 'File',
      workspaceTab: 'vault',
      pendingImportCategory: 'File',
    });
    expect(opened).toHaveBeenCalledOnce();
  });

  it.each([
    {
      id: 'btn-add-file-Credential',
      changes: { categoryFilter: 'Credential', workspaceTab: 'vault' },
      opens: 'credential',
    },
    {
      id: 'btn-add-file-Text',
      changes: { categoryFilter: 'Text', workspaceTab: 'vault' },
      opens: 'note',
    },
    {
      id: 'btn-add-credential',
      changes: { categoryFilter: 'Image', workspaceTab: 'sidebar' },
      opens: 'credential',
    },
    {
      id: 'btn-add-text-note',
      changes: { categoryFilter: 'Image', workspaceTab: 'sidebar' },
      opens: 'note',
    },
  ] as const)('$id opens its editor, empty', ({ id, changes, opens }) => {
    const store = mount(SAMPLE);
    act(() => store.update({ categoryFilter: 'Image', workspaceTab: 'sidebar' }));
    fireEvent.click(document.getElementById(id)!);
    expect(store.get()).toMatchObject({ ...changes, itemModal: { kind: opens, item: null } });
  });

  it('a quick-filter pill changes the filter and nothing else', () => {
    const store = mount(SAMPLE);
    act(() => store.update({ workspaceTab: 'sidebar' }));
    fireEvent.click(document.getElementById('btn-mobile-quick-filter-Credential')!);
    expect(store.get()).toMatchObject({ categoryFilter: 'Credential', workspaceTab: 'sidebar' });
  });

  it('shows the vault name whole as the tooltip of its cut line', () => {
    mount();
    const shown = screen.getAllByText('Very_Long_Vault_Name_That_Will_Not_Fit');
    expect(
      shown.some(
        (element) =>
          element.closest('[title]')?.getAttribute('title') ===
          'Very_Long_Vault_Name_That_Will_Not_Fit',
      ),
    ).toBe(true);
  });

  it('follows the item list and the stream in its dashboard', () => {
    const store = mount([], '123456789012');
    expect(screen.getByText('90%')).toBeTruthy();
    expect(screen.getByText('✓ Premium master passcode complexity.')).toBeTruthy();
    act(() =>
      store.update((state) => ({
        itemList: SAMPLE,
        activityStream: ['[1] newest', '[2] second', '[3] third', ...state.activityStream],
      })),
    );
    expect(screen.getByText('100%')).toBeTruthy();
    const stream = screen.getByText('LOCAL SECURITY STREAM').nextElementSibling!;
    expect([...stream.children].map((row) => row.textContent)).toEqual([
      '> [1] newest',
      '> [2] second',
      '> [3] third',
    ]);
  });

  it('asks before deleting from a card', () => {
    const store = mount(SAMPLE);
    fireEvent.click(document.getElementById('btn-delete-item-tavrin-b')!);
    expect(store.get().dialogRequest).toMatchObject({
      isOpen: true,
      message: 'Are you sure you want to delete "cat.png" permanently?',
    });
  });

  it('shows every name on its card written out and isolated, never as markup', () => {
    const hostile = [
      { id: 'tavrin-o', name: '\u202Egnp.exe', shown: '⟨U+202E⟩gnp.exe' },
      {
        id: 'tavrin-m',
        name: '<img src=x onerror="alert(1)">',
        shown: '<img src=x onerror="alert(1)">',
      },
      { id: 'tavrin-r', name: 'שלום\u200F.txt', shown: 'שלום⟨U+200F⟩.txt' },
    ];
    const store = mount(hostile.map(({ id, name }) => item(id, 'V', { name, category: 'File' })));
    for (const { id, shown } of hostile) {
      const card = document.getElementById(`btn-open-item-${id}`)!.closest('article')!;
      const heading = card.querySelector('h3')!;
      expect(heading.querySelector('bdi')?.textContent, shown).toBe(shown);
      expect(heading.title, shown).toBe(shown);
      expect(card.querySelector('img'), shown).toBeNull();
    }
    fireEvent.click(document.getElementById('btn-delete-item-tavrin-o')!);
    expect(store.get().dialogRequest.message).toBe(
      'Are you sure you want to delete "⟨U+202E⟩gnp.exe" permanently?',
    );
  });

  it('a card opens and edits its own item', async () => {
    // opening reads the item's contents from the store
    await addItems(VAULT_NAME, SAMPLE);
    const store = mount(SAMPLE);
    fireEvent.click(document.getElementById('btn-edit-item-tavrin-b')!);
    expect(store.get().dialogRequest).toMatchObject({
      isOpen: true,
      type: 'prompt',
      defaultValue: 'cat.png',
    });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    fireEvent.click(document.getElementById('btn-open-item-tavrin-a')!);
    // the sample's payload is no real seal, so opening it ends in the flow's own alert
    await vi.waitFor(
      () =>
        expect(store.get().dialogRequest).toMatchObject({
          isOpen: true,
          title: 'Decryption Error',
        }),
      {
        timeout: 10_000,
      },
    );
  });

  it.each([
    {
      case: 'a press and its click read a file once',
      on: 'tavrin-b',
      press: 0,
      leave: false,
      reads: [1, 1],
    },
    {
      case: 'a press that leaves the button is dropped',
      on: 'tavrin-b',
      press: 0,
      leave: true,
      reads: [1, 2],
    },
    {
      case: 'a press of another button opens nothing ahead',
      on: 'tavrin-b',
      press: 2,
      leave: false,
      reads: [0, 1],
    },
    {
      case: 'a note opens only at the click',
      on: 'tavrin-c',
      press: 0,
      leave: false,
      reads: [0, 1],
    },
  ])('$case', async ({ on, press, leave, reads }) => {
    await addItems(VAULT_NAME, SAMPLE);
    mount(SAMPLE);
    const read = vi.spyOn(database, 'readItem');
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const button = document.getElementById(`btn-open-item-${on}`)!;
    fireEvent.pointerDown(button, { button: press });
    if (leave) fireEvent.pointerLeave(button);
    expect(read).toHaveBeenCalledTimes(reads[0]);
    fireEvent.click(button);
    await vi.waitFor(() => expect(read).toHaveBeenCalledTimes(reads[1]));
  });

  it('shows the import progress in the importer', () => {
    const store = mount();
    act(() =>
      store.update({
        importProgress: [{ batch: 1, position: 3, total: 12, fileName: 'report.pdf' }],
      }),
    );
    expect(document.getElementById('file-dropzone')?.textContent).toContain(
      'Sealing 3 of 12: report.pdf',
    );
  });
});
