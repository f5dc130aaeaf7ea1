import { afterEach, describe, expect, it, vi } from 'vitest';
import { copyText } from './copyText';

function hostHeard() {
  const heard: string[] = [];
  const listen = (event: Event) => heard.push(event.type);
  document.addEventListener('tavrin-host-copied', listen);
  return { heard, stop: () => document.removeEventListener('tavrin-host-copied', listen) };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('copyText with a host', () => {
  it('hands the text to the host, which copies it, and writes nothing itself', () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    const command = vi.fn(() => true);
    const original = document.execCommand;
    document.execCommand = command;
    const handed: unknown[] = [];
    const relay = (event: Event) => {
      handed.push((event as CustomEvent).detail);
      event.preventDefault();
    };
    document.addEventListener('tavrin-host-copy', relay);
    const ear = hostHeard();
    copyText('s3cret');
    document.removeEventListener('tavrin-host-copy', relay);
    ear.stop();
    document.execCommand = original;
    expect(handed).toEqual(['s3cret']);
    expect(writeText).not.toHaveBeenCalled();
    expect(command).not.toHaveBeenCalled();
    // the host copied it itself and needs no notice
    expect(ear.heard).toEqual([]);
  });
});

describe('copyText without a host tells the host only about a copy that happened', () => {
  it('after the asynchronous clipboard took the text', async () => {
    const written: string[] = [];
    vi.stubGlobal('navigator', {
      clipboard: { writeText: (text: string) => (written.push(text), Promise.resolve()) },
    });
    const ear = hostHeard();
    copyText('s3cret');
    // not before the write is done: the host reads what the clipboard holds then
    expect(ear.heard).toEqual([]);
    await vi.waitFor(() => expect(ear.heard).toEqual(['tavrin-host-copied']));
    ear.stop();
    expect(written).toEqual(['s3cret']);
  });

  it('not when the clipboard refused it', async () => {
    vi.stubGlobal('navigator', {
      clipboard: { writeText: () => Promise.reject(new Error('no gesture')) },
    });
    const ear = hostHeard();
    copyText('s3cret');
    await new Promise((done) => setTimeout(done));
    ear.stop();
    expect(ear.heard).toEqual([]);
  });

  it.each([
    { done: true, heard: ['tavrin-host-copied'] },
    { done: false, heard: [] },
  ])('through the copy command when it reports $done', ({ done, heard }) => {
    vi.stubGlobal('navigator', {});
    const command = vi.fn(() => done);
    const original = document.execCommand;
    document.execCommand = command;
    const ear = hostHeard();
    copyText('s3cret');
    ear.stop();
    document.execCommand = original;
    expect(command).toHaveBeenCalledWith('copy');
    expect(ear.heard).toEqual(heard);
    // the stand-in field is gone again
    expect(document.querySelector('textarea')).toBeNull();
  });
});
