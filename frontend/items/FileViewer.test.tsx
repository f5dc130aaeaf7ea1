import { cleanup, fireEvent, render } from '@testing-library/preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DownloadOutcome } from '../design/download';
import { standInDownloadHost } from '../testing/downloadHost';
import { FileViewer } from './FileViewer';

const GENERIC = 'application/octet-stream';

// Object URLs are counted: made, revoked, and what each was made of.
let live: Map<string, Blob>;
let made: number;
let closes: number;
let exportFailures: DownloadOutcome[];

beforeEach(() => {
  live = new Map();
  made = 0;
  closes = 0;
  exportFailures = [];
  vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
    made += 1;
    const url = `blob:test/${made}`;
    live.set(url, blob as Blob);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => {
    live.delete(url);
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

interface Inputs {
  isOpen?: boolean;
  fileName?: string;
  category?: string;
  mimeType?: string;
  bytes?: ArrayBuffer | null;
  size?: number;
}

function mount(inputs: Inputs = {}) {
  const element = (next: Inputs) => (
    <FileViewer
      isOpen={next.isOpen ?? true}
      fileName={next.fileName ?? 'file.bin'}
      category={next.category ?? 'File'}
      mimeType={next.mimeType ?? GENERIC}
      decryptedBuffer={next.bytes ?? null}
      size={next.size ?? 0}
      onClose={() => (closes += 1)}
      onExportFailed={(outcome) => exportFailures.push(outcome)}
    />
  );
  const view = render(element(inputs));
  return { rerender: (next: Inputs) => view.rerender(element({ ...inputs, ...next })) };
}

const bytesOf = (text: string) => new TextEncoder().encode(text).buffer as ArrayBuffer;
const byId = (id: string) => document.getElementById(id);
const overlayText = () => byId('file-preview-modal-overlay')?.textContent ?? '';

describe('FileViewer', () => {
  it('shows its decrypting state, the size and the stored type until the bytes arrive', () => {
    mount({ fileName: 'PHOTO.JPG', size: 1280 });
    expect(overlayText()).toContain('DECRYPTING MEMORY SEGMENTS...');
    expect(overlayText()).toContain('1.3 KB');
    expect(overlayText()).toContain(`Mime-Type: ${GENERIC}`);
    expect(byId('btn-preview-export')).toBeNull();
    expect(made).toBe(0);
  });

  it.each([
    {
      case: 'a generic JPG as a picture of the effective type',
      inputs: { fileName: 'PHOTO.JPG' },
      shows: ['img'],
      type: 'image/jpeg',
    },
    {
      case: 'an image item with a video name as picture and player',
      inputs: { fileName: 'cat.mp4', category: 'Image' },
      shows: ['img', 'video'],
      type: 'video/mp4',
    },
    {
      case: 'text of a stored text type',
      inputs: { fileName: 'notes.TXT', mimeType: 'text/plain' },
      shows: ['text'],
      type: 'text/plain',
    },
    {
      case: 'a generic notes.TXT as the notice (the .txt test is case-sensitive)',
      inputs: { fileName: 'notes.TXT' },
      shows: ['notice'],
      type: GENERIC,
    },
    {
      case: 'a generic clip.ogg of category File as the notice',
      inputs: { fileName: 'clip.ogg' },
      shows: ['notice'],
      type: GENERIC,
    },
    {
      case: 'a generic clip.ogg of category Video in the player',
      inputs: { fileName: 'clip.ogg', category: 'Video' },
      shows: ['video'],
      type: 'video/ogg',
    },
    {
      case: 'an HTML page as text, never as a page',
      inputs: { fileName: 'page.html', mimeType: 'text/html' },
      shows: ['text'],
      type: 'text/html',
    },
  ])('shows $case', ({ inputs, shows, type }) => {
    mount({ ...inputs, bytes: bytesOf('<script>alert(1)</script>') });
    const shown = {
      img: byId('img-decrypted-preview') !== null,
      video: byId('video-decrypted-preview') !== null,
      text: document.querySelector('pre') !== null,
      notice: overlayText().includes('Pre-visualization Unavailable'),
    };
    expect(Object.keys(shown).filter((key) => shown[key as keyof typeof shown])).toEqual(shows);
    expect([...live.values()].map((blob) => blob.type)).toEqual([type]);
    expect(document.querySelector('iframe, object, embed')).toBeNull();
    expect(overlayText()).toContain(`Mime-Type: ${inputs.mimeType ?? GENERIC}`);
  });

  it('puts the picture at the object URL with the file name as its alternative text', () => {
    mount({ fileName: 'cat.png', bytes: bytesOf('png') });
    const img = byId('img-decrypted-preview') as HTMLImageElement;
    expect(img.getAttribute('src')).toBe([...live.keys()][0]);
    expect(img.alt).toBe('cat.png');
  });

  it('previews the first 5,000 code units of a longer text', () => {
    mount({ fileName: 'long.txt', bytes: bytesOf('x'.repeat(6000)) });
    expect(document.querySelector('pre')!.textContent).toHaveLength(5000);
  });

  it('keeps at most one object URL, and none once closed', () => {
    const viewer = mount({ fileName: 'a.png', bytes: bytesOf('a') });
    expect(live.size).toBe(1);
    viewer.rerender({ fileName: 'b.png', bytes: bytesOf('b') });
    expect(live.size).toBe(1);
    viewer.rerender({ mimeType: 'image/gif' });
    expect(live.size).toBe(1);
    expect(made).toBe(3);
    viewer.rerender({ bytes: null });
    expect(live.size).toBe(0);
    expect(overlayText()).toContain('DECRYPTING MEMORY SEGMENTS...');
    viewer.rerender({ bytes: bytesOf('c') });
    viewer.rerender({ isOpen: false });
    expect(live.size).toBe(0);
    expect(byId('file-preview-modal-overlay')).toBeNull();
  });

  it('closed while decrypting leaves no URL, and a new opening shows nothing of the previous one', () => {
    const viewer = mount({ fileName: 'first.png', bytes: null });
    viewer.rerender({ isOpen: false });
    viewer.rerender({ isOpen: true, fileName: 'second.txt', mimeType: 'text/plain', bytes: null });
    expect(live.size).toBe(0);
    expect(overlayText()).toContain('second.txt');
    expect(overlayText()).toContain('DECRYPTING MEMORY SEGMENTS...');
    expect(byId('img-decrypted-preview')).toBeNull();
  });

  it('exports through a temporary download link and shows the completion for 2 s from the first written copy', async () => {
    vi.useFakeTimers();
    const host = standInDownloadHost();
    mount({ fileName: 'report final.pdf', mimeType: 'application/pdf', bytes: bytesOf('%PDF') });
    const button = () => byId('btn-preview-export')!;
    expect(button().textContent).toBe('Export Unlocked Copy');

    fireEvent.click(button());
    const url = [...live.keys()][0];
    expect(host.clicked).toEqual([{ url, fileName: 'report final.pdf' }]);
    expect(document.querySelectorAll('a')).toHaveLength(0);
    // nothing is complete before the host says the file is written
    expect(button().textContent).toBe('Export Unlocked Copy');
    await act(async () => host.report(url, 'finished', 'report final (1).pdf'));
    expect(button().textContent).toBe('Unlocked Export Complete!');

    act(() => {
      vi.advanceTimersByTime(1500);
    });
    fireEvent.click(button());
    await act(async () => host.report(url, 'finished', 'report final (2).pdf'));
    act(() => {
      vi.advanceTimersByTime(500);
    });
    expect(button().textContent).toBe('Export Unlocked Copy');
    expect(live.size).toBe(1);
    expect(exportFailures).toEqual([]);
    host.stop();
  });

  it('a copy that could not be written shows no completion and is reported with its reason', async () => {
    const host = standInDownloadHost();
    mount({ fileName: 'a.txt', mimeType: 'text/plain', bytes: bytesOf('text') });
    fireEvent.click(byId('btn-preview-export')!);
    const url = [...live.keys()][0];
    await act(async () => host.report(url, 'failed', 'a.txt', 'No space left on device'));
    expect(byId('btn-preview-export')!.textContent).toBe('Export Unlocked Copy');
    expect(exportFailures).toEqual([
      { kind: 'failed', fileName: 'a.txt', reason: 'No space left on device' },
    ]);
    host.stop();
  });

  it('warns about the codec when the player fails, and still offers the export', () => {
    mount({ fileName: 'clip.mkv', bytes: bytesOf('not a video') });
    expect(overlayText()).not.toContain('CODEC / DECODER WARNING');
    fireEvent.error(byId('video-decrypted-preview')!);
    expect(overlayText()).toContain('⚠️ CODEC / DECODER WARNING');
    expect(overlayText()).toContain(
      'You can view or play it on your local device by clicking the "Export Unlocked Copy"  button below.',
    );
    expect(byId('btn-preview-export')).not.toBeNull();
  });

  it('calls onClose from "Close"', () => {
    mount();
    fireEvent.click(byId('btn-preview-close')!);
    expect(closes).toBe(1);
  });
});
