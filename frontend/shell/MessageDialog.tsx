import { Shield, TriangleAlert } from 'lucide-preact';
import { useContext, useEffect, useRef, useState } from 'preact/hooks';
import { ModalFrame } from '../design/ModalFrame';
import { nextDialogInputText } from './dialogRequests';
import { ShellContext } from './useShell';

export function MessageDialog() {
  const store = useContext(ShellContext)!;
  const [request, setRequest] = useState(() => store.get().dialogRequest);
  const [inputText, setInputText] = useState(() => request.defaultValue ?? '');
  const [openings, setOpenings] = useState(0);
  const inputRef = useRef<HTMLInputElement>(null);

  // Follows every change of the request, not only the ones that reach a redraw: a callback
  // that closes the dialog and raises a new request at once still counts as a new opening.
  useEffect(() => {
    let previous = store.get().dialogRequest;
    setRequest(previous);
    return store.subscribe(({ dialogRequest: next }) => {
      if (next === previous) return;
      const before = previous;
      previous = next;
      setInputText((text) => nextDialogInputText(before, next, text));
      if (next.isOpen && !before.isOpen) setOpenings((n) => n + 1);
      setRequest(next);
    });
  }, [store]);

  const hasField = request.type === 'prompt' || request.type === 'password';
  // the frame focuses the field at opening; a request replaced in place may bring the field
  useEffect(() => {
    if (hasField) inputRef.current?.focus();
  }, [hasField]);

  if (!request.isOpen) return null;
  const isConfirm = request.type === 'confirm';

  return (
    // a new opening, even one that replaces a request in the same moment, opens the frame afresh
    <ModalFrame
      key={openings}
      overlayId="custom-dialog-overlay"
      titleId="custom-dialog-title"
      descriptionId="custom-dialog-message"
      initialFocus={hasField ? inputRef : undefined}
      class="animate-dialog-in max-w-md p-6"
    >
      <div class="flex items-center gap-2">
        {isConfirm ? (
          <TriangleAlert size={18} class="shrink-0 text-danger" aria-hidden="true" />
        ) : (
          <Shield size={18} class="shrink-0 text-accent" aria-hidden="true" />
        )}
        <h3
          id="custom-dialog-title"
          class="min-w-0 font-display text-base font-bold break-words text-text-bright"
        >
          {request.title}
        </h3>
      </div>
      <p
        id="custom-dialog-message"
        class="mt-2 text-xs leading-relaxed break-words text-text-muted"
      >
        {request.message}
      </p>
      {hasField && (
        <input
          ref={inputRef}
          id="dialog-prompt-input"
          class="cyber-input mt-4 w-full rounded-lg px-3 py-2 font-mono text-xs"
          {...(request.type === 'password'
            ? { type: 'password' as const }
            : { type: 'text' as const })}
          value={inputText}
          placeholder={request.placeholder ?? ''}
          autoComplete="off"
          spellcheck={false}
          onInput={(event) => setInputText(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key !== 'Enter') return;
            event.preventDefault();
            request.onConfirm(inputText);
          }}
        />
      )}
      <div class="mt-4 flex justify-end gap-2 text-xs">
        {request.type !== 'alert' && (
          <button
            id="btn-dialog-cancel"
            type="button"
            class="btn-outline rounded px-4 py-2 font-mono font-medium"
            onClick={() => request.onCancel()}
          >
            Cancel
          </button>
        )}
        <button
          id="btn-dialog-confirm"
          type="button"
          class={`rounded px-4 py-2 font-mono font-bold ${isConfirm ? 'btn-danger-solid' : 'btn-accent glow-btn'}`}
          onClick={() => request.onConfirm(inputText)}
        >
          {isConfirm ? 'Confirm' : 'OK'}
        </button>
      </div>
    </ModalFrame>
  );
}
