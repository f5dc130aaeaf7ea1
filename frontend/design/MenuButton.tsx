import type { ComponentType } from 'preact';
import { ChevronDown, LoaderCircle, type LucideProps } from 'lucide-preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { buttonKey, buttonPress, CHOSEN, itemKey, type MenuFocus, type MenuStep } from './menuKeys';

export interface MenuAction {
  /** the item's element id, which tests and the page's other parts may name */
  id: string;
  label: string;
  icon: ComponentType<LucideProps>;
  title?: string;
  /** the item shows a spinner in place of its icon and cannot be chosen */
  busy?: boolean;
  disabled?: boolean;
  /** a warning colour on the icon, for an action whose result leaves the vault's protection */
  warns?: boolean;
  onSelect: () => void;
}

interface MenuButtonProps {
  buttonId: string;
  menuId: string;
  label: string;
  icon: ComponentType<LucideProps>;
  /** an action of the menu is still running: the button shows it while the menu is closed */
  busy?: boolean;
  actions: readonly MenuAction[];
  /** the wrapper's own classes, e.g. spacing in its column */
  class?: string;
}

/**
 * A button that opens a menu of actions above it, for a column whose foot it stands at. The menu
 * is in the page only while it is open; the keys and focus moves are menuKeys.ts's. A click
 * outside the button and its menu, or the focus going elsewhere, closes it.
 */
export function MenuButton({
  buttonId,
  menuId,
  label,
  icon: Icon,
  busy = false,
  actions,
  class: wrapperClass,
}: MenuButtonProps) {
  const [open, setOpen] = useState(false);
  const wrapper = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  // the focus an opening asks for waits for the items to be drawn
  const pendingFocus = useRef<MenuFocus | null>(null);
  const enabled = actions.map((action) => !action.disabled && !action.busy);

  const items = () => [...(menu.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
  const focusOn = (target: MenuFocus) => {
    if (target === 'button') button.current?.focus();
    else if (target === 'menu') menu.current?.focus();
    else items()[target]?.focus();
  };
  const take = (step: MenuStep | null, event?: Event) => {
    if (!step) return;
    if (step.consumed) event?.preventDefault();
    if (step.open && !open) {
      pendingFocus.current = step.focus;
      setOpen(true);
      return;
    }
    setOpen(step.open);
    if (step.focus !== null) focusOn(step.focus);
  };

  useLayoutEffect(() => {
    if (!open || pendingFocus.current === null) return;
    focusOn(pendingFocus.current);
    pendingFocus.current = null;
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const document = wrapper.current!.ownerDocument;
    const pressedOutside = (event: PointerEvent) => {
      if (!wrapper.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', pressedOutside, true);
    return () => document.removeEventListener('pointerdown', pressedOutside, true);
  }, [open]);

  return (
    <div
      ref={wrapper}
      class={`relative ${wrapperClass ?? ''}`}
      onFocusOut={(event) => {
        // a dialog or another control took the focus; a window losing it (null) changes nothing
        const next = event.relatedTarget as Node | null;
        if (open && next && !wrapper.current?.contains(next)) setOpen(false);
      }}
    >
      <button
        id={buttonId}
        ref={button}
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={menuId}
        aria-busy={busy || undefined}
        class="btn-accent-tint w-full gap-2 px-3 py-2.5 font-mono text-xs font-bold short:py-1.5 aria-expanded:border-accent aria-expanded:shadow-glow-sm"
        onClick={() => take(buttonPress(open, enabled))}
        onKeyDown={(event) => take(buttonKey(event, open, enabled), event)}
      >
        {busy ? (
          <LoaderCircle size={14} class="shrink-0 animate-spin" aria-hidden="true" />
        ) : (
          <Icon size={14} class="shrink-0" aria-hidden="true" />
        )}
        <span class="min-w-0 flex-1 truncate text-left">{label}</span>
        <ChevronDown
          size={14}
          // flipped at once: a turning chevron is frames of the window to paint for nothing
          class={`shrink-0 ${open ? 'rotate-180' : ''}`}
          aria-hidden="true"
        />
      </button>
      {open && (
        <div
          id={menuId}
          ref={menu}
          role="menu"
          aria-labelledby={buttonId}
          tabIndex={-1}
          class="absolute inset-x-0 bottom-full z-20 mb-2 flex flex-col gap-0.5 rounded-xl border border-accent/30 bg-inset p-1 shadow-modal outline-none"
          onKeyDown={(event) =>
            take(itemKey(event, items().indexOf(event.target as HTMLElement), enabled), event)
          }
        >
          {actions.map((action) => (
            <MenuItem
              key={action.id}
              action={action}
              onChoose={() => {
                take(CHOSEN);
                action.onSelect();
              }}
            />
          ))}
        </div>
      )}
    </div>
  );
}

function MenuItem({ action, onChoose }: { action: MenuAction; onChoose: () => void }) {
  const Icon = action.icon;
  return (
    <button
      id={action.id}
      type="button"
      role="menuitem"
      tabIndex={-1}
      title={action.title}
      disabled={action.disabled || action.busy}
      aria-busy={action.busy || undefined}
      class="flex w-full items-center gap-2 rounded-lg px-2.5 py-2 text-left font-mono text-xs leading-tight font-bold text-accent transition-ui outline-none hover:bg-line focus:bg-line focus:text-accent-light focus:shadow-glow-sm disabled:cursor-wait disabled:opacity-70"
      // the pointer takes the focus along, so the highlighted item is always the one Enter chooses
      onPointerMove={(event) => {
        if (event.currentTarget.ownerDocument.activeElement !== event.currentTarget)
          event.currentTarget.focus();
      }}
      onClick={onChoose}
    >
      {action.busy ? (
        <LoaderCircle size={14} class="shrink-0 animate-spin" aria-hidden="true" />
      ) : (
        <Icon
          size={14}
          class={`shrink-0 ${action.warns ? 'text-warning-text' : ''}`}
          aria-hidden="true"
        />
      )}
      <span class="min-w-0 uppercase">{action.label}</span>
    </button>
  );
}
