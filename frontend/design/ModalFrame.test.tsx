import { cleanup, fireEvent, render } from '@testing-library/preact';
import { useRef } from 'preact/hooks';
import { afterEach, describe, expect, it } from 'vitest';
import { ModalFrame } from './ModalFrame';

afterEach(cleanup);

interface PageProps {
  editorOpen?: boolean;
  dialogOpen?: boolean;
  withOpener?: boolean;
  focusField?: boolean;
}

/** A screen with an opener, an editor-like modal and a dialog drawn after it, as the shell stacks them. */
function Page({ editorOpen, dialogOpen, withOpener = true, focusField }: PageProps) {
  const field = useRef<HTMLInputElement>(null);
  return (
    <div>
      <main>{withOpener && <button id="opener">open</button>}</main>
      {editorOpen && (
        <ModalFrame
          overlayId="editor-overlay"
          titleId="editor-title"
          initialFocus={focusField ? field : undefined}
        >
          <h3 id="editor-title">Editor</h3>
          <button id="editor-close">Close</button>
          <input id="editor-field" ref={field} />
          <button id="editor-save">Save</button>
        </ModalFrame>
      )}
      {dialogOpen && (
        <ModalFrame overlayId="dialog-overlay" titleId="dialog-title" descriptionId="dialog-text">
          <h3 id="dialog-title">Sure?</h3>
          <p id="dialog-text">It cannot be undone.</p>
          <button id="dialog-cancel">Cancel</button>
          <button id="dialog-confirm">Confirm</button>
        </ModalFrame>
      )}
    </div>
  );
}

const byId = (id: string) => document.getElementById(id)!;
const focusedId = () => document.activeElement?.id;

function openFrom(opener: string, props: PageProps) {
  const view = render(<Page />);
  byId(opener).focus();
  view.rerender(<Page {...props} />);
  return view;
}

describe('ModalFrame', () => {
  it('is a modal dialog named by its title and described by its message', () => {
    render(<Page dialogOpen />);
    const card = byId('dialog-overlay').firstElementChild!;
    expect(card.getAttribute('role')).toBe('dialog');
    expect(card.getAttribute('aria-modal')).toBe('true');
    expect(card.getAttribute('aria-labelledby')).toBe('dialog-title');
    expect(card.getAttribute('aria-describedby')).toBe('dialog-text');
  });

  it.each([
    { case: 'the named field', focusField: true, focused: 'editor-field' },
    { case: 'the first control', focusField: false, focused: 'editor-close' },
  ])('moves the focus in at opening: $case', ({ focusField, focused }) => {
    openFrom('opener', { editorOpen: true, focusField });
    expect(focusedId()).toBe(focused);
  });

  it('gives the focus back to the opener at closing, or leaves it when the opener is gone', () => {
    const view = openFrom('opener', { dialogOpen: true });
    expect(focusedId()).toBe('dialog-cancel');
    view.rerender(<Page />);
    expect(focusedId()).toBe('opener');

    byId('opener').focus();
    view.rerender(<Page dialogOpen />);
    view.rerender(<Page withOpener={false} />);
    expect(document.getElementById('opener')).toBeNull();
    expect(document.activeElement).toBe(document.body);
  });

  it('leaves a modal beneath the topmost inert, and live again with the focus it had', () => {
    const view = openFrom('opener', { editorOpen: true });
    byId('editor-save').focus();
    view.rerender(<Page editorOpen dialogOpen />);

    expect(byId('dialog-overlay').hasAttribute('inert')).toBe(false);
    expect(byId('editor-overlay').hasAttribute('inert')).toBe(true);
    expect(byId('opener').closest('[inert]')).not.toBeNull();
    expect(focusedId()).toBe('dialog-cancel');

    view.rerender(<Page editorOpen />);
    expect(byId('editor-overlay').hasAttribute('inert')).toBe(false);
    expect(byId('opener').closest('[inert]')).not.toBeNull();
    expect(focusedId()).toBe('editor-save');

    view.rerender(<Page />);
    expect(document.querySelector('[inert]')).toBeNull();
    expect(focusedId()).toBe('opener');
  });

  it.each([
    {
      case: 'Tab on the last control goes to the first',
      from: 'editor-save',
      shift: false,
      to: 'editor-close',
    },
    {
      case: 'Shift+Tab on the first goes to the last',
      from: 'editor-close',
      shift: true,
      to: 'editor-save',
    },
  ])('keeps Tab inside the card: $case', ({ from, shift, to }) => {
    render(<Page editorOpen />);
    byId(from).focus();
    const moved = !fireEvent.keyDown(byId(from), { key: 'Tab', shiftKey: shift });
    expect(moved).toBe(true);
    expect(focusedId()).toBe(to);
  });
});
