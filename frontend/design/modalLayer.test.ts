import { afterEach, describe, expect, it } from 'vitest';
import { elementsOutside, ModalLayer, tabbableIn, wrappedFocusTarget } from './modalLayer';

afterEach(() => {
  document.body.innerHTML = '';
});

function page(html: string): (id: string) => HTMLElement {
  document.body.innerHTML = html;
  return (id) => document.getElementById(id)!;
}

const inertIds = () => [...document.querySelectorAll('[inert]')].map((element) => element.id);

describe('tabbableIn', () => {
  it('lists what Tab reaches, in document order', () => {
    const byId = page(`
      <div id="card">
        <input id="field">
        <input id="secret" type="hidden">
        <button id="off" disabled>off</button>
        <span id="plain">text</span>
        <span id="programmatic" tabindex="-1">only by script</span>
        <div hidden><button id="in-hidden">x</button></div>
        <a id="link" href="#x">link</a>
        <a id="anchor">no href</a>
        <div id="custom" tabindex="0">custom</div>
        <button id="ok">OK</button>
      </div>`);
    expect(tabbableIn(byId('card')).map((element) => element.id)).toEqual([
      'field',
      'link',
      'custom',
      'ok',
    ]);
  });
});

describe('wrappedFocusTarget', () => {
  const byId = page('<input id="a"><button id="b">b</button><button id="c">c</button>');
  const [a, b, c] = ['a', 'b', 'c'].map(byId);
  const outsider = document.createElement('div');

  it.each([
    { case: 'Tab on the last wraps to the first', current: c, backwards: false, to: a },
    { case: 'Shift+Tab on the first wraps to the last', current: a, backwards: true, to: c },
    { case: 'Tab in the middle is left to the browser', current: b, backwards: false, to: null },
    {
      case: 'Shift+Tab in the middle is left to the browser',
      current: b,
      backwards: true,
      to: null,
    },
    { case: 'Tab from nowhere goes to the first', current: null, backwards: false, to: a },
    { case: 'Shift+Tab from outside goes to the last', current: outsider, backwards: true, to: c },
  ])('$case', ({ current, backwards, to }) => {
    expect(wrappedFocusTarget([a, b, c], current, backwards)).toBe(to);
  });

  it('keeps the focus on a lone control and leaves a card without controls alone', () => {
    expect(wrappedFocusTarget([a], a, false)).toBe(a);
    expect(wrappedFocusTarget([a], a, true)).toBe(a);
    expect(wrappedFocusTarget([], null, false)).toBeNull();
  });
});

describe('elementsOutside', () => {
  it('takes the siblings at every level up to the body, never an ancestor', () => {
    const byId = page(`
      <header id="top"></header>
      <div id="root">
        <div id="screen"></div>
        <div id="wrapper"><div id="modal"></div><div id="beside"></div></div>
        <div id="after"></div>
      </div>
      <script id="code"></script>`);
    expect(elementsOutside(byId('modal')).map((element) => element.id)).toEqual([
      'beside',
      'screen',
      'after',
      'top',
    ]);
  });
});

describe('ModalLayer', () => {
  const shell = `
    <div id="root">
      <main id="screen"><button id="unseal">UNSEAL</button></main>
      <div id="editor"></div>
      <div id="dialog"></div>
    </div>
    <aside id="elsewhere"></aside>`;

  it('keeps only the topmost modal live, a modal beneath it included in the inert page', () => {
    const byId = page(shell);
    const layer = new ModalLayer();

    const closeEditor = layer.add(byId('editor'));
    expect(inertIds()).toEqual(['screen', 'dialog', 'elsewhere']);

    const closeDialog = layer.add(byId('dialog'));
    expect(layer.topmost()).toBe(byId('dialog'));
    expect(inertIds()).toEqual(['screen', 'editor', 'elsewhere']);

    closeDialog();
    expect(layer.topmost()).toBe(byId('editor'));
    expect(inertIds()).toEqual(['screen', 'dialog', 'elsewhere']);

    closeEditor();
    expect(layer.topmost()).toBeNull();
    expect(inertIds()).toEqual([]);
  });

  it('takes the later modal in the page as the topmost, whatever the order of opening', () => {
    const byId = page(shell);
    const layer = new ModalLayer();
    layer.add(byId('dialog'));
    layer.add(byId('editor'));
    expect(layer.topmost()).toBe(byId('dialog'));
    expect(byId('dialog').hasAttribute('inert')).toBe(false);
    expect(byId('editor').hasAttribute('inert')).toBe(true);
  });

  it('leaves alone an inert that it did not set', () => {
    const byId = page(shell);
    byId('elsewhere').setAttribute('inert', '');
    const layer = new ModalLayer();
    layer.add(byId('dialog'))();
    expect(inertIds()).toEqual(['elsewhere']);
  });

  it('makes inert what is drawn beside the modal while it is open', async () => {
    const byId = page(shell);
    const layer = new ModalLayer();
    const close = layer.add(byId('dialog'));

    const workspace = document.createElement('main');
    workspace.id = 'workspace';
    byId('screen').replaceWith(workspace);
    await new Promise((resolve) => setTimeout(resolve));
    expect(inertIds()).toEqual(['workspace', 'editor', 'elsewhere']);

    close();
    expect(inertIds()).toEqual([]);
  });
});
