import { FileCode, FileText } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { ErrorBanner } from '../design/ErrorBanner';
import { LabelledInput } from '../design/LabelledInput';
import type { NoteForm } from '../shell/shellStore';
import { EditorButtons, ItemModalFrame, ModalHeading } from './ItemModalFrame';
import { countCharacters, countWords } from './noteCounts';

export const NOTE_TITLE_REQUIRED = 'A document title or node label is required.';
export const NOTE_BODY_REQUIRED = 'Document body text payload cannot be empty.';

interface NoteEditorProps {
  isOpen: boolean;
  initialValue: NoteForm | null;
  onSave: (form: NoteForm) => void;
  onClose: () => void;
}

/** The card, and with it what was typed, exists only while the editor is open. */
export function NoteEditor({ isOpen, ...card }: NoteEditorProps) {
  if (!isOpen) return null;
  return <NoteCard {...card} />;
}

function NoteCard({ initialValue, onSave, onClose }: Omit<NoteEditorProps, 'isOpen'>) {
  const [title, setTitle] = useState(initialValue?.title || '');
  const [body, setBody] = useState(initialValue?.text || '');
  const [error, setError] = useState('');

  const loadedFrom = useRef(initialValue);
  useEffect(() => {
    if (loadedFrom.current === initialValue) return;
    loadedFrom.current = initialValue;
    setTitle(initialValue?.title || '');
    setBody(initialValue?.text || '');
    setError('');
  }, [initialValue]);

  const save = () => {
    const trimmedTitle = title.trim();
    if (!trimmedTitle) return setError(NOTE_TITLE_REQUIRED);
    if (!body.trim()) return setError(NOTE_BODY_REQUIRED);
    // the body goes exactly as typed, its leading and trailing blank lines included
    onSave({ title: trimmedTitle, text: body });
  };

  return (
    <ItemModalFrame
      overlayId="text-editor-modal-overlay"
      overlayClass="overflow-y-auto py-8"
      cardClass="max-w-2xl animate-modal-in"
      titleId="note-editor-title"
      header={
        <>
          <ModalHeading
            titleId="note-editor-title"
            icon={<FileText size={18} aria-hidden="true" />}
            title={initialValue ? 'Modify Document Note' : 'Compose Secure Text Note'}
            subtitle="LOCAL VOLATILE RAM WRITE"
          />
          <span class="hidden shrink-0 items-center gap-1.5 rounded border border-line bg-page px-2 py-1 font-mono text-3xs text-text-muted sm:flex">
            <span class="h-1.5 w-1.5 pulse-soft rounded-full bg-accent" />
            ISOLATED SYSTEM BUFFER
          </span>
        </>
      }
      footer={<EditorButtons name="text" closeLabel="Close" onClose={onClose} onSave={save} />}
    >
      <div class="flex flex-col gap-4 p-6">
        {error && <ErrorBanner text={error} class="pulse-frame" />}
        <LabelledInput
          id="input-text-title"
          label="Document Designation Title"
          type="text"
          class="cyber-input w-full px-3.5 py-2.5 text-sm"
          autoComplete="off"
          placeholder="e.g. Master seed credentials notes, Recovery codes, Private journal"
          value={title}
          onInput={setTitle}
        />
        <div>
          <label class="field-label" for="input-text-body">
            Document Body Payload
          </label>
          <textarea
            id="input-text-body"
            rows={11}
            class="cyber-input w-full resize-none px-3.5 py-3 font-mono text-xs leading-relaxed"
            placeholder="Begin typing secure notes... Keystrokes remain in volatile sandbox RAM and are fully encrypted using AES-256-GCM prior to disk commit."
            spellcheck={false}
            value={body}
            onInput={(event) => setBody(event.currentTarget.value)}
          />
        </div>
        <div class="flex flex-wrap items-center justify-between gap-2 font-mono text-2xs text-text-muted">
          <span id="note-counts">
            Words: <strong class="text-accent">{countWords(body)}</strong> | Characters:{' '}
            <strong class="text-accent">{countCharacters(body)}</strong>
          </span>
          <span class="flex items-center gap-1.5">
            <FileCode size={12} aria-hidden="true" />
            UTF-8 plaintext byte mapping
          </span>
        </div>
      </div>
    </ItemModalFrame>
  );
}
