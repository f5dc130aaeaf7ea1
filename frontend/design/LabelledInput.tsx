interface LabelledInputProps {
  id: string;
  label: string;
  type: 'text' | 'password';
  /** the field's own look, e.g. "cyber-input w-full px-3.5 py-2.5 text-sm" */
  class: string;
  placeholder: string;
  autoComplete: string;
  value: string;
  disabled?: boolean;
  onInput: (value: string) => void;
}

/** A one-line field under its label, which names it; it hands back the text exactly as typed. */
export function LabelledInput({
  id,
  label,
  class: fieldClass,
  onInput,
  ...field
}: LabelledInputProps) {
  return (
    <div>
      <label class="field-label" for={id}>
        {label}
      </label>
      <input
        id={id}
        class={fieldClass}
        {...field}
        onInput={(event) => onInput(event.currentTarget.value)}
      />
    </div>
  );
}
