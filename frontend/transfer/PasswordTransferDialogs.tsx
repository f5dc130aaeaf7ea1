// The dialogs of "IMPORT PASSWORDS" and "EXPORT PASSWORDS (UNSEALED)". This module and the flows
// behind it are loaded only when the user first asks for either, so the launchpad's first load
// does not carry them.

import { Key, TriangleAlert } from 'lucide-preact';
import type { ComponentChildren } from 'preact';
import { useRef, useState } from 'preact/hooks';
import { saveTextFile } from '../design/download';
import { ErrorBanner } from '../design/ErrorBanner';
import { ModalFrame } from '../design/ModalFrame';
import { PercentBar } from '../design/PercentBar';
import { ShownName } from '../design/ShownName';
import { nameInText } from '../design/visibleName';
import type {
  ExportFormat,
  ImportField,
  ImportPreview,
  PasswordExportView,
  PasswordImportView,
} from '../shell/passwordTransferState';
import type { ShellStore } from '../shell/shellStore';
import { useShell } from '../shell/useShell';
import {
  beginPasswordExport,
  cancelPasswordExport,
  chooseExportFormat,
  submitPasswordExport,
} from './passwordExport';
import {
  beginPasswordImport,
  cancelPasswordImport,
  confirmPasswordImport,
  itemsText,
  mapImportColumn,
  sealingText,
  setUnquoteFormulas,
} from './passwordImport';

export { beginPasswordExport, beginPasswordImport };

/** Both dialogs; each shows only while its flow runs. */
export function PasswordTransferDialogs() {
  const [state, store] = useShell();
  return (
    <>
      {state.passwordImport && <ImportDialog store={store} view={state.passwordImport} />}
      {state.passwordExport && <ExportDialog store={store} view={state.passwordExport} />}
    </>
  );
}

const MASKED_PASSWORD = '••••••••';

function percentOf(done: number, total: number): number {
  return total > 0 ? Math.round((done / total) * 100) : 0;
}

interface CardProps {
  overlayId: string;
  name: string;
  icon: ComponentChildren;
  title: string;
  subtitle: string;
  children: ComponentChildren;
  footer: ComponentChildren;
  width: string;
}

/** The shared modal frame with the item modals' header and footer strips. */
function TransferCard({
  overlayId,
  name,
  icon,
  title,
  subtitle,
  children,
  footer,
  width,
}: CardProps) {
  return (
    <ModalFrame
      overlayId={overlayId}
      overlayClass="overflow-y-auto py-8"
      titleId={`${name}-dialog-title`}
      class={`flex flex-col animate-modal-in ${width}`}
    >
      <div class="modal-strip flex items-center gap-3">
        <div class="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg border border-accent/30 bg-line text-accent">
          {icon}
        </div>
        <div class="min-w-0">
          <h3
            id={`${name}-dialog-title`}
            class="truncate font-display text-base font-bold text-text-bright"
          >
            {title}
          </h3>
          <p class="font-mono text-2xs tracking-wider text-text-muted uppercase">{subtitle}</p>
        </div>
      </div>
      <div class="flex max-h-[60vh] flex-col gap-4 overflow-y-auto p-6">{children}</div>
      <div class="modal-strip flex flex-wrap items-center justify-end gap-3">{footer}</div>
    </ModalFrame>
  );
}

function ProgressLine({ id, text, percent }: { id: string; text: string; percent: number }) {
  return (
    <div class="flex flex-col gap-2">
      <p
        id={id}
        role="status"
        class="truncate font-mono text-2xs font-bold tracking-wider text-accent"
      >
        {text}
      </p>
      <PercentBar
        percent={percent}
        trackClass="h-1 bg-line"
        fillClass="bg-accent transition-bar"
        role="progressbar"
        label={text}
      />
    </div>
  );
}

// ---- import --------------------------------------------------------------------------------

function ImportDialog({ store, view }: { store: ShellStore; view: PasswordImportView }) {
  const sealing = view.step === 'sealing';
  const count = view.step === 'preview' ? view.preview.credentials + view.preview.notes : 0;
  return (
    <TransferCard
      overlayId="password-import-modal-overlay"
      name="password-import"
      icon={<Key size={18} aria-hidden="true" />}
      title="Import Passwords"
      subtitle={`${nameInText(view.fileName)} → sealed vault`}
      width="max-w-2xl"
      footer={
        <>
          <button
            id="btn-import-cancel"
            type="button"
            class="btn-outline rounded-lg px-4 py-2 text-xs"
            disabled={sealing && view.stopping}
            onClick={() => cancelPasswordImport(store)}
          >
            {sealing ? (view.stopping ? 'Stopping...' : 'Stop') : 'Cancel'}
          </button>
          <button
            id="btn-import-confirm"
            type="button"
            class="btn-accent glow-btn rounded-lg px-4 py-2 text-xs disabled:cursor-not-allowed disabled:opacity-50"
            disabled={view.step !== 'preview' || count === 0}
            onClick={() => void confirmPasswordImport(store)}
          >
            {sealing ? 'Sealing...' : `Seal & Import ${count}`}
          </button>
        </>
      }
    >
      {view.step === 'reading' && (
        <ProgressLine
          id="import-progress"
          text={`Reading the file: ${view.percent}%`}
          percent={view.percent}
        />
      )}
      {view.step === 'checking' && (
        <ProgressLine
          id="import-progress"
          text={`Comparing with the vault: ${view.checked} of ${view.total} items of the same names`}
          percent={percentOf(view.checked, view.total)}
        />
      )}
      {view.step === 'preview' && <ImportPreviewBody store={store} preview={view.preview} />}
      {sealing && (
        <>
          <ProgressLine
            id="import-progress"
            text={sealingText(view.position, view.total, view.label)}
            percent={percentOf(view.position - 1, view.total)}
          />
          <p class="text-xs text-text-muted">
            Each item is sealed with its own key. Stop, or lock the vault, and the import ends
            before its next item; what was sealed stays in the vault.
          </p>
        </>
      )}
    </TransferCard>
  );
}

/** "1 row is left out.", "3 entries are left out.": a CSV has rows, XML and JSON entries. */
function placeNouns(format: string): [string, string] {
  return format.endsWith('CSV') ? ['row', 'rows'] : ['entry', 'entries'];
}

function leftOutText({ format, skippedCount: count }: ImportPreview): string {
  const [one, many] = placeNouns(format);
  return count === 1 ? `1 ${one} is left out.` : `${count} ${many} are left out.`;
}

/** "…and 1 more row", "…and 12 more entries": those the list does not name. */
function moreLeftOutText({ format, skippedCount, skipped }: ImportPreview): string {
  const more = skippedCount - skipped.length;
  const [one, many] = placeNouns(format);
  return `…and ${more} more ${more === 1 ? one : many}`;
}

/** "row 3", "rows 3, 7 and 9", "rows 3, 7, 9 and 40 more". */
function quotedRowsText({ quotedRows, quotedRowCount }: ImportPreview): string {
  const named = quotedRows.map(String);
  const more = quotedRowCount - named.length;
  if (more > 0) return `rows ${named.join(', ')} and ${more} more`;
  if (named.length === 1) return `row ${named[0]}`;
  return `rows ${named.slice(0, -1).join(', ')} and ${named[named.length - 1]}`;
}

const FIELD_LABELS: [ImportField, string][] = [
  ['label', 'Label'],
  ['username', 'User name'],
  ['password', 'Password'],
  ['notes', 'Notes'],
  ['address', 'Address'],
];

function ImportPreviewBody({ store, preview }: { store: ShellStore; preview: ImportPreview }) {
  const count = preview.credentials + preview.notes;
  return (
    <>
      <div class="flex flex-wrap items-center gap-2">
        <span class="pill" id="import-format">
          {preview.format}
        </span>
        <p id="import-summary" class="text-xs text-text-body">
          {count > 0
            ? `${itemsText(preview.credentials, preview.notes)} will be sealed into the vault.`
            : 'Nothing in this file can be imported.'}
          {preview.skippedCount > 0 && ` ${leftOutText(preview)}`}
          {' Nothing is stored until you confirm.'}
        </p>
      </div>

      {preview.columns && preview.mapping && (
        <section aria-labelledby="import-mapping-heading" class="flex flex-col gap-2">
          <h4 id="import-mapping-heading" class="field-label">
            Columns of this CSV
          </h4>
          <div class="grid grid-cols-1 gap-2 sm:grid-cols-2">
            {FIELD_LABELS.map(([field, label]) => (
              <label key={field}>
                <span class="field-label">{label}</span>
                <select
                  id={`select-import-${field}`}
                  class="cyber-input w-full px-2 py-1.5 font-mono text-xs"
                  value={String(preview.mapping![field] ?? '')}
                  onChange={(event) => {
                    const value = event.currentTarget.value;
                    void mapImportColumn(store, field, value === '' ? null : Number(value));
                  }}
                >
                  <option value="">(none)</option>
                  {preview.columns!.map((column, at) => (
                    <option key={at} value={String(at)}>
                      {column || `column ${at + 1}`}
                    </option>
                  ))}
                </select>
              </label>
            ))}
          </div>
          <p class="text-2xs text-text-muted">
            Columns mapped to nothing go into the notes, one line each ("Field name: value").
          </p>
        </section>
      )}

      {preview.quotedFormulaCells > 0 && (
        <label class="flex items-start gap-2 text-xs text-text-secondary">
          <input
            id="input-import-unquote"
            type="checkbox"
            class="mt-0.5 accent-accent"
            checked={preview.unquoteFormulas}
            onChange={(event) => void setUnquoteFormulas(store, event.currentTarget.checked)}
          />
          <span>
            Remove the single quote before {preview.quotedFormulaCells}{' '}
            {preview.quotedFormulaCells === 1 ? 'value that begins' : 'values that begin'} with =,
            +, -, @ or a quote ({quotedRowsText(preview)}). A spreadsheet-safe export puts it there;
            leave this off if the quote is part of a password.
          </span>
        </label>
      )}

      {preview.rows.length > 0 && (
        <section aria-labelledby="import-rows-heading">
          <h4 id="import-rows-heading" class="field-label">
            First {preview.rows.length} of {count}
          </h4>
          <div class="overflow-x-auto rounded-lg border bg-inset">
            <table id="import-preview-rows" class="w-full text-left font-mono text-2xs">
              <thead class="text-text-muted uppercase">
                <tr>
                  <th class="px-3 py-2 font-bold">From</th>
                  <th class="px-3 py-2 font-bold">Label</th>
                  <th class="px-3 py-2 font-bold">User name</th>
                  <th class="px-3 py-2 font-bold">Password</th>
                </tr>
              </thead>
              <tbody class="text-text-body">
                {preview.rows.map((row) => (
                  <tr key={row.place} class="border-t">
                    <td class="px-3 py-2 whitespace-nowrap text-text-muted">{row.place}</td>
                    <td class="max-w-xs truncate px-3 py-2">
                      <ShownName name={row.label} />
                      {row.kind === 'note' ? ' (note)' : ''}
                    </td>
                    <td class="max-w-xs truncate px-3 py-2">
                      <ShownName name={row.username} />
                    </td>
                    <td class="px-3 py-2 text-text-muted">
                      {row.kind === 'note' ? '' : MASKED_PASSWORD}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </section>
      )}

      {preview.skipped.length > 0 && (
        <section aria-labelledby="import-skipped-heading">
          <h4 id="import-skipped-heading" class="field-label">
            Left out ({preview.skippedCount})
          </h4>
          <ul
            id="import-skipped-rows"
            class="max-h-[40vh] overflow-y-auto rounded-lg border bg-inset px-3 py-2 font-mono text-2xs text-text-muted"
          >
            {preview.skipped.map((row) => (
              <li key={row.place}>
                <span class="text-text-body">{row.place}</span>: {row.reason}
              </li>
            ))}
            {preview.skippedCount > preview.skipped.length && (
              <li id="import-skipped-more">{moreLeftOutText(preview)}</li>
            )}
          </ul>
        </section>
      )}
    </>
  );
}

// ---- export --------------------------------------------------------------------------------

const FORMATS: [ExportFormat, string, string][] = [
  ['xml', 'KeePass 2 XML', 'KeePassXC and KeePass 2 import it'],
  ['csv', 'CSV in KeePassXC columns', 'Bitwarden and most managers import it'],
];

function ExportDialog({ store, view }: { store: ShellStore; view: PasswordExportView }) {
  const [passcode, setPasscode] = useState('');
  const fieldRef = useRef<HTMLInputElement>(null);
  const asking = view.step === 'confirm';
  const submit = () => {
    if (!asking || !passcode) return;
    const typed = passcode;
    setPasscode('');
    void submitPasswordExport(store, typed, saveTextFile);
  };
  return (
    <ModalFrame
      overlayId="password-export-modal-overlay"
      overlayClass="overflow-y-auto py-8"
      titleId="password-export-dialog-title"
      initialFocus={fieldRef}
      class="animate-modal-in max-w-md p-6"
    >
      <div class="flex items-center gap-2">
        <TriangleAlert size={18} class="shrink-0 text-danger" aria-hidden="true" />
        <h3
          id="password-export-dialog-title"
          class="font-display text-base font-bold text-text-bright"
        >
          Export Passwords Unsealed
        </h3>
      </div>
      <div class="mt-3 rounded-lg border border-warning/20 bg-warning/5 p-3 font-mono text-2xs leading-relaxed text-warning-text">
        <p class="font-bold text-warning-heading uppercase">The file will not be sealed</p>
        <p class="mt-1">
          It will hold every password and note of this vault in plain text.{' '}
          <strong class="text-warning-emphasis">
            Anyone or anything that can read the file can read them all
          </strong>
          : another program, a backup, a synced folder. Import it where you need it, then delete it.
          Files and images stay out; the sealed backup keeps them.
        </p>
      </div>

      {asking ? (
        <form
          class="mt-4 flex flex-col gap-3"
          onSubmit={(event) => {
            event.preventDefault();
            submit();
          }}
        >
          <fieldset class="flex flex-col gap-2">
            <legend class="field-label">Format</legend>
            {FORMATS.map(([format, label, hint]) => (
              <label key={format} class="flex items-start gap-2 text-xs text-text-secondary">
                <input
                  id={`input-export-format-${format}`}
                  type="radio"
                  name="export-format"
                  class="mt-0.5 accent-accent"
                  checked={view.format === format}
                  onChange={() => chooseExportFormat(store, format)}
                />
                <span>
                  <span class="font-bold text-text-body">{label}</span>
                  <span class="block text-2xs text-text-muted">{hint}</span>
                </span>
              </label>
            ))}
          </fieldset>
          <div>
            <label class="field-label" for="input-export-passcode">
              Master passcode, once more
            </label>
            <input
              ref={fieldRef}
              id="input-export-passcode"
              type="password"
              class="cyber-input w-full rounded-lg px-3.5 py-2.5 font-mono text-sm"
              placeholder="Enter master password"
              autoComplete="off"
              spellcheck={false}
              value={passcode}
              onInput={(event) => setPasscode(event.currentTarget.value)}
            />
          </div>
          {view.error && <ErrorBanner id="export-error" text={view.error} />}
          <div class="flex justify-end gap-2">
            <button
              id="btn-export-cancel"
              type="button"
              class="btn-outline rounded-lg px-4 py-2 text-xs"
              onClick={() => cancelPasswordExport(store)}
            >
              Cancel
            </button>
            <button
              id="btn-export-submit"
              type="submit"
              class="btn-danger-solid rounded-lg px-4 py-2 text-xs disabled:cursor-not-allowed disabled:opacity-50"
              disabled={!passcode}
            >
              Export Unsealed
            </button>
          </div>
        </form>
      ) : (
        <div class="mt-4 flex flex-col gap-3">
          <ProgressLine
            id="export-progress"
            text={
              view.step === 'unsealing'
                ? `Unsealing ${view.position} of ${view.total}${view.label ? `: ${nameInText(view.label)}` : ''}`
                : `Writing ${view.fileName}...`
            }
            percent={view.step === 'unsealing' ? percentOf(view.position, view.total) : 100}
          />
          <div class="flex justify-end">
            <button
              id="btn-export-cancel"
              type="button"
              class="btn-outline rounded-lg px-4 py-2 text-xs"
              disabled={view.step === 'writing'}
              onClick={() => cancelPasswordExport(store)}
            >
              Cancel
            </button>
          </div>
        </div>
      )}
    </ModalFrame>
  );
}
