import { Check, Copy } from 'lucide-preact';

interface CopyButtonProps {
  id: string;
  title: string;
  copied: boolean;
  onCopy: () => void;
}

/** A value's copy control: a copy icon, a check mark for a moment once it has copied. */
export function CopyButton({ id, title, copied, onCopy }: CopyButtonProps) {
  return (
    <button
      id={id}
      type="button"
      title={title}
      aria-label={title}
      class="transition-ui rounded p-1.5 text-text-muted hover:text-accent"
      onClick={onCopy}
    >
      {copied ? (
        <Check size={15} class="text-success" aria-hidden="true" />
      ) : (
        <Copy size={15} aria-hidden="true" />
      )}
    </button>
  );
}
