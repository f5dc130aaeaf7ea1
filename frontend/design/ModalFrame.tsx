import type { ComponentChildren, RefObject } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { modalLayerOf, tabbableIn, wrappedFocusTarget } from './modalLayer';

interface ModalFrameProps {
  /** the overlay's id, e.g. "unlock-modal-overlay" */
  overlayId: string;
  /** id of the element inside the card that holds the title: it names the dialog */
  titleId: string;
  /** id of the element inside the card that holds the message, when the modal has one */
  descriptionId?: string;
  /** the field that takes the focus at opening; without it the card's first control does */
  initialFocus?: RefObject<HTMLElement>;
  /** the card's own width, spacing, text alignment and entrance, e.g. "max-w-md p-6 animate-modal-in" */
  class?: string;
  /** extra classes of the overlay, e.g. "overflow-y-auto py-8" for a card that may outgrow the window */
  overlayClass?: string;
  children: ComponentChildren;
}

/**
 * The frame of every modal: the dimmed, blurred overlay over the whole window and the card
 * centred in it, which is a dialog to assistive technology.
 *
 * Render it only while the modal is open; mounting it opens the modal and unmounting closes it:
 *
 *   {isOpen && (
 *     <ModalFrame overlayId="text-editor-modal-overlay" titleId="note-editor-title" initialFocus={titleField}>
 *       <h3 id="note-editor-title">…</h3> …
 *     </ModalFrame>
 *   )}
 *
 * While it is mounted the rest of the page is inert, a modal open beneath it included, so only
 * the topmost modal takes focus and clicks; Tab and Shift+Tab cycle through the card's controls.
 * At opening the focus moves to `initialFocus`, else to the first control; at closing it goes
 * back to the element that had it before, when that element is still on the page. Escape and
 * clicks on the overlay do nothing: a modal closes only through its own controls. To open the
 * same modal afresh (focus and entrance again) without closing it in between, change its `key`.
 */
export function ModalFrame({
  overlayId,
  titleId,
  descriptionId,
  initialFocus,
  class: cardClass,
  overlayClass,
  children,
}: ModalFrameProps) {
  const overlayRef = useRef<HTMLDivElement>(null);
  const cardRef = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const overlay = overlayRef.current!;
    const card = cardRef.current!;
    const opener = overlay.ownerDocument.activeElement;
    const release = modalLayerOf(overlay).add(overlay);
    const target = initialFocus?.current ?? tabbableIn(card)[0] ?? card;
    target.focus();
    return () => {
      release();
      if (opener instanceof HTMLElement && opener.isConnected && !card.contains(opener)) {
        opener.focus();
      }
    };
    // the frame opens once per mounting; a later initialFocus does not move the focus again
  }, []);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
    const card = cardRef.current!;
    const next = wrappedFocusTarget(
      tabbableIn(card),
      card.ownerDocument.activeElement,
      event.shiftKey,
    );
    if (!next) return;
    event.preventDefault();
    next.focus();
  };

  return (
    <div
      id={overlayId}
      ref={overlayRef}
      class={overlayClass ? `modal-overlay ${overlayClass}` : 'modal-overlay'}
    >
      <div
        ref={cardRef}
        class={cardClass ? `modal-card ${cardClass}` : 'modal-card'}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={descriptionId}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        {children}
      </div>
    </div>
  );
}
