import type { ComponentChildren } from 'preact';
import { ModalFrame } from '../design/ModalFrame';

interface ItemModalFrameProps {
  overlayId: string;
  /** the card's largest width and its entrance, e.g. "max-w-lg animate-modal-in" */
  cardClass: string;
  /** extra classes of the overlay (scrolling, spacing around the card) */
  overlayClass?: string;
  titleId: string;
  header: ComponentChildren;
  children: ComponentChildren;
  footer: ComponentChildren;
}

/**
 * The item modals' frame: the shared modal frame (page behind it inert, focus kept inside and
 * handed back at closing) with the header strip, the body and the footer strip. Nothing closes it
 * but its own buttons: neither Escape nor a click on the overlay does.
 */
export function ItemModalFrame(props: ItemModalFrameProps) {
  return (
    <ModalFrame
      overlayId={props.overlayId}
      overlayClass={props.overlayClass}
      titleId={props.titleId}
      class={`flex flex-col ${props.cardClass}`}
    >
      <div class="modal-strip flex items-center justify-between gap-3">{props.header}</div>
      {props.children}
      <div class="modal-strip flex flex-wrap items-center justify-end gap-3">{props.footer}</div>
    </ModalFrame>
  );
}

interface ModalHeadingProps {
  titleId: string;
  icon: ComponentChildren;
  title: string;
  subtitle: string;
}

/** The left of an editor's header: the icon tile, the title and the monospaced subtitle. */
export function ModalHeading({ titleId, icon, title, subtitle }: ModalHeadingProps) {
  return (
    <div class="flex min-w-0 items-center gap-3">
      <div class="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg border border-accent/30 bg-line text-accent">
        {icon}
      </div>
      <div class="min-w-0">
        <h3 id={titleId} class="truncate font-display text-base font-bold text-text-bright">
          {title}
        </h3>
        <p class="font-mono text-2xs tracking-wider text-text-muted uppercase">{subtitle}</p>
      </div>
    </div>
  );
}

interface EditorButtonsProps {
  /** Names the buttons' ids: `btn-{name}-cancel`, `btn-{name}-save`. */
  name: string;
  closeLabel: string;
  onClose: () => void;
  /** Without it (a read-only view) there is nothing to save. */
  onSave?: () => void;
}

/** An editor's footer: its closing button and "Seal & Encrypt". */
export function EditorButtons({ name, closeLabel, onClose, onSave }: EditorButtonsProps) {
  return (
    <>
      <button
        id={`btn-${name}-cancel`}
        type="button"
        class="btn-outline rounded-lg px-4 py-2 text-xs"
        onClick={onClose}
      >
        {closeLabel}
      </button>
      {onSave && (
        <button
          id={`btn-${name}-save`}
          type="button"
          class="btn-accent glow-btn rounded-lg px-4 py-2 text-xs"
          onClick={onSave}
        >
          {'Seal & Encrypt'}
        </button>
      )}
    </>
  );
}
