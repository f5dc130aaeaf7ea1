import { FileDown } from 'lucide-preact';
import type { ImportProgress, ShellStore } from '../shell/shellStore';
import {
  dragLeaveDropZone,
  dragOverDropZone,
  dropOnDropZone,
  importFromCategoryPicker,
  importFromPicker,
  IMPORT_SIZE_LIMIT_BYTES,
  progressText,
  startImportWorkers,
} from './fileImport';

const PICKER_IDS = { general: 'workspace-native-file-picker', category: 'category-file-picker' };

/**
 * Opens one of the two hidden pickers: the general one, or the one whose files go to the category
 * a sidebar "+" chose. Called within the click, as a file chooser opens only for the user's own act.
 */
export function openPicker(which: keyof typeof PICKER_IDS): void {
  const picker = document.getElementById(PICKER_IDS[which]);
  if (!(picker instanceof HTMLInputElement)) return;
  // the workers start while the user chooses
  startImportWorkers();
  picker.click();
}

/** The two hidden pickers, found by their ids wherever the workspace opens them. */
export function ImportPickers({ store }: { store: ShellStore }) {
  return (
    <>
      <input
        id={PICKER_IDS.general}
        type="file"
        multiple
        hidden
        onChange={(event) => void importFromPicker(store, event.currentTarget)}
      />
      <input
        id={PICKER_IDS.category}
        type="file"
        multiple
        hidden
        onChange={(event) => void importFromCategoryPicker(store, event.currentTarget)}
      />
    </>
  );
}

function ProgressLines({ progress }: { progress: readonly ImportProgress[] }) {
  return (
    <span role="status" class="block font-mono text-3xs text-accent empty:hidden">
      {progress.map((batch) => (
        <span key={batch.batch} class="block truncate">
          {progressText(batch)}
        </span>
      ))}
    </span>
  );
}

interface FileImporterProps {
  store: ShellStore;
  isDragOver: boolean;
  progress: readonly ImportProgress[];
}

/** The drop zone in the wide layout, a card-like button in the narrow one. */
export function FileImporter({ store, isDragOver, progress }: FileImporterProps) {
  const zoneLook = isDragOver
    ? 'border-accent bg-accent/10 shadow-glow'
    : 'border-line bg-panel hover:border-accent/50';
  return (
    <>
      <div
        id="file-dropzone"
        role="button"
        tabIndex={0}
        aria-label="Import files: drop them here or choose them"
        // the host's drop delivery reads no file larger than this, as the import would refuse it
        data-file-size-limit={IMPORT_SIZE_LIMIT_BYTES}
        // the children take no pointer events, so moving over them is no leaving of the zone
        class={`hidden cursor-pointer flex-col items-center justify-center gap-3 rounded-xl border-2 border-dashed p-8 text-center transition-ui md:flex [&_*]:pointer-events-none ${zoneLook}`}
        onClick={() => openPicker('general')}
        onKeyDown={(event) => {
          if (event.key !== 'Enter' && event.key !== ' ') return;
          event.preventDefault();
          openPicker('general');
        }}
        onDragEnter={(event) => dragOverDropZone(store, event)}
        onDragOver={(event) => dragOverDropZone(store, event)}
        onDragLeave={() => dragLeaveDropZone(store)}
        onDrop={(event) => void dropOnDropZone(store, event)}
      >
        <div class="flex h-12 w-12 items-center justify-center rounded-full border border-accent/30 bg-line">
          <FileDown size={22} class="bounce-drop text-accent" aria-hidden="true" />
        </div>
        <p class="font-display text-sm font-bold text-text-bright">
          AES-256 On-the-Fly Encrypted Importer
        </p>
        <p class="max-w-xs text-2xs text-text-muted">
          Drag &amp; drop any sensitive document/image/video here, or click to securely seal it into
          the vault database locally.
        </p>
        <ProgressLines progress={progress} />
      </div>

      <div id="mobile-file-importer-container" class="md:hidden">
        <button
          id="btn-mobile-import-file"
          type="button"
          class="flex w-full items-center gap-3 rounded-xl border bg-panel p-3 text-left transition-ui hover:border-accent/40 active:scale-[0.99]"
          onClick={() => openPicker('general')}
        >
          <span class="flex h-10 w-10 shrink-0 items-center justify-center rounded-lg border border-accent/30 bg-line">
            <FileDown size={18} class="text-accent" aria-hidden="true" />
          </span>
          <span class="min-w-0 flex-1">
            <span class="block font-display text-sm font-bold text-text-bright">
              + Encrypt &amp; Import File
            </span>
            <span class="block font-mono text-3xs text-text-muted">
              Tap to seal image, document or file
            </span>
            <ProgressLines progress={progress} />
          </span>
          <span class="shrink-0 rounded bg-line px-1.5 py-0.5 font-mono text-3xs font-bold text-accent">
            AES-256
          </span>
        </button>
      </div>
    </>
  );
}
