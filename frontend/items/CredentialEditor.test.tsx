import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CredentialSubmission } from '../shell/itemSaving';
import type { CredentialForm } from '../shell/shellStore';
import { CredentialEditor } from './CredentialEditor';
import { passwordAlphabet } from './passwordGenerator';

const STORED: CredentialForm = {
  title: 'Bank',
  username: ' ana@example.org ',
  password: ' s3cret! ',
  notes: 'pin 1234',
};

let saved: CredentialSubmission[];
let closes: number;
let written: string[];

beforeEach(() => {
  saved = [];
  closes = 0;
  written = [];
  vi.stubGlobal('navigator', {
    clipboard: { writeText: (text: string) => (written.push(text), Promise.resolve()) },
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

interface Inputs {
  isOpen?: boolean;
  initialValue?: CredentialForm | null;
  isReadOnly?: boolean;
}

function mount(inputs: Inputs = {}) {
  const element = (next: Inputs) => (
    <CredentialEditor
      isOpen={next.isOpen ?? true}
      initialValue={next.initialValue ?? null}
      isReadOnly={next.isReadOnly}
      onSave={(submission) => saved.push(submission)}
      onClose={() => (closes += 1)}
    />
  );
  const view = render(element(inputs));
  return { rerender: (next: Inputs) => view.rerender(element(next)) };
}

const byId = <T extends HTMLElement = HTMLInputElement>(id: string) =>
  document.getElementById(id) as T | null;
const field = (name: string) => byId(`input-credential-${name}`)!;
const click = (id: string) => fireEvent.click(byId<HTMLButtonElement>(id)!);
const text = () => byId<HTMLElement>('credential-modal-overlay')?.textContent ?? '';
const generate = () => fireEvent.click(screen.getByRole('button', { name: 'Generate' }));

function type(name: string, value: string) {
  const input = field(name);
  input.value = value;
  fireEvent.input(input);
}

describe('the three views', () => {
  it.each([
    {
      view: 'create',
      inputs: {},
      title: 'Create Secure Credentials',
      subtitle: 'AES-256 SECTOR WRITE',
      values: ['', '', '', ''],
      editable: true,
    },
    {
      view: 'modify',
      inputs: { initialValue: STORED },
      title: 'Modify Secure Credentials',
      subtitle: 'AES-256 SECTOR WRITE',
      values: ['Bank', ' ana@example.org ', ' s3cret! ', 'pin 1234'],
      editable: true,
    },
    {
      view: 'read-only',
      inputs: { initialValue: STORED, isReadOnly: true },
      title: 'Decrypted Credentials',
      subtitle: 'READ-ONLY SAFE VIEW',
      values: ['Bank', ' ana@example.org ', ' s3cret! ', 'pin 1234'],
      editable: false,
    },
  ])('$view', ({ inputs, title, subtitle, values, editable }) => {
    mount(inputs);
    expect(byId<HTMLElement>('credential-editor-title')!.textContent).toBe(title);
    expect(text()).toContain(subtitle);
    const names = ['title', 'username', 'password', 'notes'];
    expect(names.map((name) => field(name).value)).toEqual(values);
    expect(names.map((name) => field(name).disabled)).toEqual(names.map(() => !editable));
    expect(byId('btn-credential-save') !== null).toBe(editable);
    expect(byId('slider-pass-length') !== null).toBe(editable);
    expect(text().includes('Entropy Engine: Local Generator')).toBe(editable);
    for (const id of ['btn-copy-username', 'btn-copy-password', 'btn-toggle-password-view']) {
      expect(byId(id)).not.toBeNull();
    }
    click('btn-credential-cancel');
    expect(closes).toBe(1);
  });

  it('shows nothing while closed', () => {
    mount({ isOpen: false });
    expect(byId('credential-modal-overlay')).toBeNull();
  });

  it('loads a new initial value that arrives while it is open', () => {
    const editor = mount({ initialValue: STORED });
    type('title', 'typed over');
    editor.rerender({ initialValue: { ...STORED, title: 'Other' } });
    expect(field('title').value).toBe('Other');
  });
});

describe('save checks', () => {
  it('reports the first failing check only, then keeps the message after a passing save', () => {
    mount();
    type('title', '  \u3000');
    click('btn-credential-save');
    expect(text()).toContain('A unique credential designation label is required.');
    expect(text()).not.toContain('Username or account email identifier is required.');

    type('title', 'Mail');
    click('btn-credential-save');
    expect(text()).toContain('Username or account email identifier is required.');
    expect(text()).not.toContain('A unique credential designation label is required.');

    type('username', 'me');
    click('btn-credential-save');
    expect(text()).toContain('A password value is required.');
    expect(saved).toEqual([]);

    // a password of spaces passes; the old message stays until the next failure or opening
    type('password', '   ');
    click('btn-credential-save');
    expect(saved).toHaveLength(1);
    expect(text()).toContain('A password value is required.');
  });

  it('hands over the trimmed label and the JSON text, password untouched', () => {
    mount();
    type('title', '\t Mail \n');
    type('username', '  me@x.org ');
    type('password', '  two words  ');
    type('notes', '\n codes \n');
    click('btn-credential-save');
    expect(saved).toEqual([
      {
        title: 'Mail',
        data: '{"username":"me@x.org","password":"  two words  ","notes":"codes"}',
      },
    ]);
  });
});

describe('copying and showing', () => {
  it('copies the untrimmed text and shows the check mark until 1.5 s after the first copy', () => {
    vi.useFakeTimers();
    mount({ initialValue: { ...STORED, username: '' }, isReadOnly: true });
    const checkShown = (id: string) =>
      byId<HTMLButtonElement>(id)!.querySelector('svg')!.classList.contains('text-success');

    click('btn-copy-password');
    expect(written).toEqual([' s3cret! ']);
    expect(checkShown('btn-copy-password')).toBe(true);

    act(() => {
      vi.advanceTimersByTime(1000);
    });
    click('btn-copy-username');
    expect(written).toEqual([' s3cret! ', '']);
    expect(checkShown('btn-copy-username')).toBe(true);
    expect(checkShown('btn-copy-password')).toBe(false);

    act(() => {
      vi.advanceTimersByTime(500);
    });
    expect(checkShown('btn-copy-username')).toBe(false);
  });

  it('shows a check mark even when the clipboard refuses the text', () => {
    vi.stubGlobal('navigator', { clipboard: { writeText: () => Promise.reject(new Error('no')) } });
    mount({ initialValue: STORED });
    click('btn-copy-username');
    expect(byId<HTMLButtonElement>('btn-copy-username')!.querySelector('svg')!.classList).toContain(
      'text-success',
    );
  });

  it('switches the password between masked and shown, also read-only', () => {
    mount({ initialValue: STORED, isReadOnly: true });
    const toggle = byId<HTMLButtonElement>('btn-toggle-password-view')!;
    expect(field('password').type).toBe('password');
    expect(toggle.title).toBe('Show password');
    click('btn-toggle-password-view');
    expect(field('password').type).toBe('text');
    expect(toggle.title).toBe('Hide password');
  });
});

describe('strength meter and pill', () => {
  it.each([
    { password: '', meter: false, pill: false },
    { password: 'abc', meter: true, pill: false, label: 'Weak (Low Entropy)' },
    { password: 'Abcdefghij1!x', meter: true, pill: true, label: 'Strong (High Security)' },
    {
      password: 'Abcdefghij1!xy',
      meter: true,
      pill: true,
      label: 'Military-Grade (Maximum Entropy)',
    },
  ])('$password', ({ password, meter, pill, label }) => {
    mount();
    type('password', password);
    expect(text().includes('Security Strength:')).toBe(meter);
    expect(text().includes('Encrypted Lock')).toBe(pill);
    if (label) expect(text()).toContain(label);
  });
});

describe('the generator', () => {
  it('writes a password of the chosen length from the chosen alphabet', () => {
    mount();
    const slider = byId('slider-pass-length')!;
    expect(slider.value).toBe('16');
    expect([slider.min, slider.max, slider.step]).toEqual(['8', '32', '1']);
    expect(text()).toContain('Length: 16 chars');

    slider.value = '8';
    fireEvent.input(slider);
    expect(text()).toContain('Length: 8 chars');
    expect(field('password').value).toBe('');

    const [numbers, symbols] = document.querySelectorAll<HTMLInputElement>('input[type=checkbox]');
    expect([numbers.checked, symbols.checked]).toEqual([true, true]);
    fireEvent.click(numbers);
    fireEvent.click(symbols);
    generate();
    expect(field('password').value).toMatch(/^[A-Za-z]{8}$/);
    expect(field('password').type).toBe('password');
    expect(text()).toContain('Security Strength:');
  });

  it('keeps its settings across closing and reopening while the fields start afresh', () => {
    const editor = mount({ initialValue: STORED });
    const slider = byId('slider-pass-length')!;
    slider.value = '30';
    fireEvent.input(slider);
    fireEvent.click(document.querySelectorAll<HTMLInputElement>('input[type=checkbox]')[1]);
    click('btn-toggle-password-view');
    type('title', 'changed');
    click('btn-credential-save');

    editor.rerender({ isOpen: false });
    editor.rerender({ isOpen: true });
    expect(field('title').value).toBe('');
    expect(field('password').type).toBe('password');
    expect(text()).not.toContain('required');
    expect(byId('slider-pass-length')!.value).toBe('30');
    const [numbers, symbols] = document.querySelectorAll<HTMLInputElement>('input[type=checkbox]');
    expect([numbers.checked, symbols.checked]).toEqual([true, false]);

    generate();
    const alphabet = new Set(passwordAlphabet(true, false));
    expect(field('password').value).toHaveLength(30);
    expect([...field('password').value].every((c) => alphabet.has(c))).toBe(true);
  });
});

describe('the one-time code', () => {
  const fill = (otp: string) => {
    mount({ initialValue: STORED });
    type('otp', otp);
    click('btn-credential-save');
  };

  it.each([
    {
      case: 'a bare secret, lower case in groups, in the one form kept',
      otp: ' jbsw y3dp ehpk 3pxp ',
      stored: 'otpauth://totp/?secret=JBSWY3DPEHPK3PXP&algorithm=SHA1&digits=6&period=30',
    },
    {
      case: 'an address with its members',
      otp: 'otpauth://totp/Bank:ana?secret=JBSWY3DPEHPK3PXP&issuer=Bank&digits=8&period=60',
      stored:
        'otpauth://totp/Bank:ana?secret=JBSWY3DPEHPK3PXP&issuer=Bank&algorithm=SHA1&digits=8&period=60',
    },
    {
      case: 'a Steam secret',
      otp: 'steam://JBSWY3DPEHPK3PXP',
      stored:
        'otpauth://totp/?secret=JBSWY3DPEHPK3PXP&algorithm=SHA1&digits=5&period=30&encoder=steam',
    },
  ])('stores $case in the payload', ({ otp, stored }) => {
    fill(otp);
    expect(saved).toHaveLength(1);
    expect(JSON.parse(saved[0].data)).toEqual({
      username: 'ana@example.org',
      password: ' s3cret! ',
      notes: 'pin 1234',
      otp: stored,
    });
  });

  it('stores no member for a field left empty or emptied', () => {
    fill('   ');
    mount({ initialValue: { ...STORED, otp: 'otpauth://totp/?secret=JBSWY3DPEHPK3PXP' } });
    type('otp', '');
    click('btn-credential-save');
    expect(saved.map(({ data }) => data)).toEqual([
      '{"username":"ana@example.org","password":" s3cret! ","notes":"pin 1234"}',
      '{"username":"ana@example.org","password":" s3cret! ","notes":"pin 1234"}',
    ]);
  });

  it.each([
    {
      otp: 'otpauth://totp/ana?secret=JBSWY3DP1HPK3PXP',
      reason:
        'One-time code: The secret holds “1”, which is not a Base32 letter (A to Z and 2 to 7).',
    },
    {
      otp: 'otpauth://totp/ana?secret=JBSWY3DPEHPK3PXP&digits=9',
      reason: 'One-time code: The number of digits “9” is not a whole number from 6 to 8.',
    },
    { otp: 'otpauth://totp/ana?issuer=A', reason: 'One-time code: The address has no secret.' },
  ])('refuses $otp with the reason and stores nothing', ({ otp, reason }) => {
    fill(otp);
    expect(saved).toEqual([]);
    expect(
      byId<HTMLElement>('credential-modal-overlay')!.querySelector('[role=alert]')!.textContent,
    ).toBe(reason);
    expect(field('otp').value).toBe(otp);
  });

  it('leaves pasted text to the field, and refuses pasted pictures that give no address, keeping what was typed', async () => {
    mount({ initialValue: STORED });
    type('otp', 'jbsw y3dp');
    const alert = () =>
      byId<HTMLElement>('credential-modal-overlay')!.querySelector('[role=alert]')?.textContent;
    const paste = (clipboardData: { files: File[]; types: string[] }) =>
      // fireEvent answers false when the handler kept the engine from pasting
      fireEvent.paste(field('otp'), { clipboardData });
    expect(paste({ files: [], types: ['text/plain'] })).toBe(true);
    expect(alert()).toBeUndefined();

    const notPicture = new File([new TextEncoder().encode('secret notes')], 'notes.png');
    expect(paste({ files: [notPicture], types: ['Files'] })).toBe(false);
    await vi.waitFor(() =>
      expect(alert()).toBe('Only a PNG or JPEG picture can be read for a QR code.'),
    );
    expect(paste({ files: [notPicture, notPicture], types: ['Files'] })).toBe(false);
    expect(alert()).toBe('Give one picture of the QR code at a time.');

    // WebKitGTK's paste of a picture another program copied carries nothing: the page reads it
    vi.stubGlobal('navigator', {
      clipboard: {
        read: async () => [{ types: ['image/png'], getType: async () => notPicture }],
      },
    });
    expect(paste({ files: [], types: [] })).toBe(true);
    await vi.waitFor(() =>
      expect(alert()).toBe('Only a PNG or JPEG picture can be read for a QR code.'),
    );
    expect(field('otp').value).toBe('jbsw y3dp');
  });

  it('loads the stored address for editing, and shows the code instead when opened', () => {
    const otp = 'otpauth://totp/?secret=JBSWY3DPEHPK3PXP';
    const editor = mount({ initialValue: { ...STORED, otp } });
    expect(field('otp').value).toBe(otp);
    expect(byId('otp-code')).toBeNull();
    editor.rerender({ initialValue: { ...STORED, otp }, isReadOnly: true });
    expect(byId('input-credential-otp')).toBeNull();
    expect(byId('otp-code')).not.toBeNull();
    // a credential without codes shows neither
    editor.rerender({ initialValue: STORED, isReadOnly: true });
    expect(byId('otp-code')).toBeNull();
  });
});
