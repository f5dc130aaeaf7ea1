// What makes a modal modal, outside any component: the page around the topmost open modal is
// inert (no focus, no clicks, hidden from assistive technology), Tab cycles inside it, and the
// focus finds its way in on opening and back to the opener on closing.

const FOCUSABLE = [
  'a[href]',
  'button',
  'input:not([type="hidden"])',
  'select',
  'textarea',
  'iframe',
  'audio[controls]',
  'video[controls]',
  '[contenteditable]:not([contenteditable="false"])',
  '[tabindex]',
].join(',');

/** The controls inside `root` that Tab reaches, in document order. */
export function tabbableIn(root: Element): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) =>
      element.tabIndex >= 0 &&
      !(element as HTMLButtonElement).disabled &&
      !element.closest('[hidden], [inert]'),
  );
}

/**
 * Where Tab (or Shift+Tab) must go instead of the browser's choice, or null to let the browser
 * move: past either end of the modal's controls the focus wraps to the other end, and focus that
 * is not on one of them (on the card itself, say) goes to the first or the last.
 */
export function wrappedFocusTarget(
  tabbable: readonly HTMLElement[],
  current: Element | null,
  backwards: boolean,
): HTMLElement | null {
  if (tabbable.length === 0) return null;
  const first = tabbable[0];
  const last = tabbable[tabbable.length - 1];
  const index = current ? tabbable.indexOf(current as HTMLElement) : -1;
  if (index === -1) return backwards ? last : first;
  if (backwards && current === first) return last;
  if (!backwards && current === last) return first;
  return null;
}

/**
 * Every element that must be inert while `modal` is the topmost modal: the siblings of the modal
 * and of each of its ancestors up to the body. The ancestors themselves stay live, since inert on
 * them would reach the modal too.
 */
export function elementsOutside(modal: Element): Element[] {
  const outside: Element[] = [];
  for (let node: Element = modal; node.parentElement; node = node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling !== node && !INERT_NEEDLESS.has(sibling.localName)) outside.push(sibling);
    }
    if (node.parentElement === node.ownerDocument.body) break;
  }
  return outside;
}

// content that is never drawn or focused, left alone so that the attributes stay where they matter
const INERT_NEEDLESS = new Set(['script', 'style', 'link', 'template']);

/**
 * The open modals of one document. The topmost is the last in document order (all modals share
 * one stacking level, so the later one is painted above); everything outside it is inert, a
 * lower modal included. The layer only ever clears the inert it set itself.
 */
export class ModalLayer {
  private readonly open: Element[] = [];
  private madeInert = new Set<Element>();
  private observer: MutationObserver | null = null;

  /** Registers an opened modal; the function returned unregisters it. */
  add(modal: Element): () => void {
    this.open.push(modal);
    this.refresh();
    return () => {
      const index = this.open.indexOf(modal);
      if (index !== -1) this.open.splice(index, 1);
      this.refresh();
    };
  }

  /** The modal that takes the keyboard, or null when none is open. */
  topmost(): Element | null {
    let top: Element | null = null;
    for (const modal of this.open) {
      if (!top || top.compareDocumentPosition(modal) & Node.DOCUMENT_POSITION_FOLLOWING) {
        top = modal;
      }
    }
    return top;
  }

  private refresh(): void {
    const top = this.topmost();
    const wanted = new Set(top ? elementsOutside(top) : []);
    for (const element of this.madeInert) {
      if (!wanted.has(element)) element.removeAttribute('inert');
    }
    const kept = new Set<Element>();
    for (const element of wanted) {
      if (this.madeInert.has(element) || !element.hasAttribute('inert')) {
        element.setAttribute('inert', '');
        kept.add(element);
      }
    }
    this.madeInert = kept;
    this.watch(top);
  }

  // A screen drawn afresh while a modal is open (a new vault list, another view) brings elements
  // that were not there when the page around the modal was made inert.
  private watch(top: Element | null): void {
    this.observer?.disconnect();
    this.observer = null;
    if (!top || typeof MutationObserver === 'undefined') return;
    this.observer = new MutationObserver(() => this.refresh());
    for (let node = top.parentElement; node; node = node.parentElement) {
      this.observer.observe(node, { childList: true });
      if (node === node.ownerDocument.body) break;
    }
  }
}

const layers = new WeakMap<Document, ModalLayer>();

/** The one layer of the document that `element` belongs to. */
export function modalLayerOf(element: Element): ModalLayer {
  const document = element.ownerDocument;
  let layer = layers.get(document);
  if (!layer) {
    layer = new ModalLayer();
    layers.set(document, layer);
  }
  return layer;
}
