import type { LucideIcon } from 'lucide-preact';
import type { ComponentChildren, RefObject } from 'preact';
import { ModalFrame } from '../design/ModalFrame';
import { ShownName } from '../design/ShownName';

/** The text fields of the access screens and prompts: the creation form's and the restore's. */
export const FIELD_CLASS = 'cyber-input w-full rounded-lg px-3.5 py-2.5 font-mono text-sm';

interface PromptCardProps {
  /** Names the card's ids: `{name}-dialog-title`, `{name}-dialog-message`. */
  name: string;
  overlayId: string;
  icon: LucideIcon;
  title: string;
  message: ComponentChildren;
  initialFocus?: RefObject<HTMLElement>;
  children: ComponentChildren;
}

/** The launchpad's small passcode prompts (unlock, restore): an icon, a title, a line, a form. */
export function PromptCard({
  name,
  overlayId,
  icon: Icon,
  title,
  message,
  initialFocus,
  children,
}: PromptCardProps) {
  return (
    <ModalFrame
      overlayId={overlayId}
      titleId={`${name}-dialog-title`}
      descriptionId={`${name}-dialog-message`}
      initialFocus={initialFocus}
      class="animate-modal-in max-w-md p-6 text-center"
    >
      <div class="mx-auto mb-4 flex h-12 w-12 items-center justify-center rounded-xl border border-accent/30 bg-line shadow-glow-soft">
        <Icon size={20} class="text-accent" aria-hidden="true" />
      </div>
      <h3 id={`${name}-dialog-title`} class="font-display text-lg font-bold text-text-bright">
        {title}
      </h3>
      <p id={`${name}-dialog-message`} class="mt-1 font-sans text-xs break-words text-text-muted">
        {message}
      </p>
      {children}
    </ModalFrame>
  );
}

/** A name as the prompts show it inside their line. */
export function PromptName({ name }: { name: string }) {
  return (
    <span class="font-mono font-medium break-all text-text-body">
      <ShownName name={name} />
    </span>
  );
}

interface PromptButtonsProps {
  /** Names the buttons' ids: `btn-{name}-cancel`, `btn-{name}-submit`. */
  name: string;
  label: string;
  disabled: boolean;
  onCancel: () => void;
}

/** Cancel and the prompt's submit button, side by side. */
export function PromptButtons({ name, label, disabled, onCancel }: PromptButtonsProps) {
  return (
    <div class="flex gap-2">
      <button
        id={`btn-${name}-cancel`}
        type="button"
        class="btn-outline flex-1 rounded-lg py-2 font-mono text-xs font-semibold"
        onClick={onCancel}
      >
        Cancel
      </button>
      <button
        id={`btn-${name}-submit`}
        type="submit"
        class="btn-accent glow-btn flex-1 rounded-lg py-2 font-mono text-xs font-bold shadow-glow-btn disabled:cursor-not-allowed disabled:opacity-50"
        disabled={disabled}
      >
        {label}
      </button>
    </div>
  );
}

interface VaultPasswordFieldProps {
  id: string;
  fieldRef: RefObject<HTMLInputElement>;
  class: string;
  value: string;
  onValue: (value: string) => void;
  /** shown as text while the user asked to see it */
  revealed?: boolean;
  label?: string;
}

/** The field a vault's password is typed into, when it is unlocked or restored. */
export function VaultPasswordField({
  id,
  fieldRef,
  class: fieldClass,
  value,
  onValue,
  revealed = false,
  label,
}: VaultPasswordFieldProps) {
  return (
    <input
      ref={fieldRef}
      id={id}
      type={revealed ? 'text' : 'password'}
      class={fieldClass}
      placeholder="Enter Vault Password"
      aria-label={label}
      autoComplete="off"
      spellcheck={false}
      value={value}
      onInput={(event) => onValue(event.currentTarget.value)}
    />
  );
}
