import { cleanup, fireEvent, render } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { NoteForm } from '../shell/shellStore';
import { NoteEditor } from './NoteEditor';

let saved: NoteForm[];
let closes: number;

beforeEach(() => {
  saved = [];
  closes = 0;
});
afterEach(cleanup);

interface Inputs {
  isOpen?: boolean;
  initialValue?: NoteForm | null;
}

function mount(inputs: Inputs = {}) {
  const element = (next: Inputs) => (
    <NoteEditor
      isOpen={next.isOpen ?? true}
      initialValue={next.initialValue ?? null}
      onSave={(form) => saved.push(form)}
      onClose={() => (closes += 1)}
    />
  );
  const view = render(element(inputs));
  return { rerender: (next: Inputs) => view.rerender(element(next)) };
}

const title = () => document.getElementById('input-text-title') as HTMLInputElement;
const body = () => document.getElementById('input-text-body') as HTMLTextAreaElement;
const text = () => document.getElementById('text-editor-modal-overlay')?.textContent ?? '';
const save = () => fireEvent.click(document.getElementById('btn-text-save')!);

function type(field: HTMLInputElement | HTMLTextAreaElement, value: string) {
  field.value = value;
  fireEvent.input(field);
}

describe('NoteEditor', () => {
  it.each([
    { view: 'compose', initialValue: null, heading: 'Compose Secure Text Note', values: ['', ''] },
    {
      view: 'modify',
      initialValue: { title: 'Diary', text: ' day one\n' },
      heading: 'Modify Document Note',
      values: ['Diary', ' day one\n'],
    },
  ])('$view view', ({ initialValue, heading, values }) => {
    mount({ initialValue });
    expect(document.getElementById('note-editor-title')!.textContent).toBe(heading);
    expect(text()).toContain('LOCAL VOLATILE RAM WRITE');
    expect([title().value, body().value]).toEqual(values);
    expect(body().getAttribute('rows')).toBe('11');
    fireEvent.click(document.getElementById('btn-text-cancel')!);
    expect(closes).toBe(1);
  });

  it.each([
    { body: '', counts: 'Words: 0 | Characters: 0' },
    { body: ' \n\t\n ', counts: 'Words: 0 | Characters: 5' },
    { body: '  one \t\n two  ', counts: 'Words: 2 | Characters: 14' },
    { body: '🔑', counts: 'Words: 1 | Characters: 2' },
  ])('counts $counts', ({ body: value, counts }) => {
    mount();
    type(body(), value);
    expect(document.getElementById('note-counts')!.textContent).toBe(counts);
  });

  it('checks the title first, then the body, and keeps a message after a passing save', () => {
    mount();
    type(title(), '   ');
    save();
    expect(text()).toContain('A document title or node label is required.');
    expect(text()).not.toContain('Document body text payload cannot be empty.');

    type(title(), 'T');
    type(body(), ' \n ');
    save();
    expect(text()).toContain('Document body text payload cannot be empty.');
    expect(saved).toEqual([]);

    type(title(), '\u00a0 Recovery codes \n');
    type(body(), '\n  line one\n\n');
    save();
    expect(saved).toEqual([{ title: 'Recovery codes', text: '\n  line one\n\n' }]);
    expect(text()).toContain('Document body text payload cannot be empty.');
  });

  it('opens afresh: no message, the fields of the new opening', () => {
    const editor = mount({ initialValue: { title: 'A', text: 'a' } });
    type(title(), '');
    save();
    editor.rerender({ isOpen: false });
    expect(document.getElementById('text-editor-modal-overlay')).toBeNull();
    editor.rerender({ isOpen: true, initialValue: { title: 'B', text: 'b' } });
    expect([title().value, body().value]).toEqual(['B', 'b']);
    expect(text()).not.toContain('required');
  });
});
