import type { LucideIcon } from 'lucide-preact';
import type { ComponentChildren } from 'preact';

interface DialogHeadingProps {
  icon: LucideIcon;
  /** Names the ids the dialog's frame points at: `{name}-dialog-title`, `{name}-dialog-message`. */
  name: string;
  title: string;
  children: ComponentChildren;
}

/** A settings-like dialog's head: its icon beside its title and one line of what it does. */
export function DialogHeading({ icon: Icon, name, title, children }: DialogHeadingProps) {
  return (
    <div class="flex items-center gap-3">
      <div class="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl border border-accent/30 bg-line shadow-glow-soft">
        <Icon size={18} class="text-accent" aria-hidden="true" />
      </div>
      <div class="min-w-0">
        <h3 id={`${name}-dialog-title`} class="font-display text-lg font-bold text-text-bright">
          {title}
        </h3>
        <p id={`${name}-dialog-message`} class="text-xs text-text-muted">
          {children}
        </p>
      </div>
    </div>
  );
}
