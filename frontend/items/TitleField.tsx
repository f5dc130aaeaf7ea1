interface TitleFieldProps {
  id: string;
  label: string;
  placeholder: string;
  value: string;
  disabled?: boolean;
  onInput: (value: string) => void;
}

/** An editor's label field: the item's title, above the fields of its kind. */
export function TitleField({ id, label, placeholder, value, disabled, onInput }: TitleFieldProps) {
  return (
    <div>
      <label class="field-label" for={id}>
        {label}
      </label>
      <input
        id={id}
        type="text"
        class="cyber-input w-full px-3.5 py-2.5 text-sm"
        placeholder={placeholder}
        autoComplete="off"
        disabled={disabled}
        value={value}
        onInput={(event) => onInput(event.currentTarget.value)}
      />
    </div>
  );
}
