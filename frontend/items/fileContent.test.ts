import { describe, expect, it } from 'vitest';
import {
  effectiveMimeType,
  isImageLike,
  isTextual,
  isVideoLike,
  TEXT_PREVIEW_LENGTH,
  textPreview,
} from './fileContent';

const GENERIC = 'application/octet-stream';

describe('effectiveMimeType', () => {
  it.each([
    // stored types other than the generic one always stay, even against the name
    { mime: 'application/pdf', category: 'Image', name: 'x.png', type: 'application/pdf' },
    { mime: 'text/plain', category: 'File', name: 'clip.webm', type: 'text/plain' },
    // an empty type counts as generic
    { mime: '', category: 'File', name: 'photo.PNG', type: 'image/png' },
    // image extensions, upper case included
    { mime: GENERIC, category: 'File', name: 'PHOTO.JPG', type: 'image/jpeg' },
    { mime: GENERIC, category: 'File', name: 'a.gif', type: 'image/gif' },
    { mime: GENERIC, category: 'File', name: 'a.webp', type: 'image/webp' },
    { mime: GENERIC, category: 'File', name: 'icon.svg', type: 'image/svg+xml' },
    // the image category maps any other extension, or a name without a dot, to JPEG
    { mime: GENERIC, category: 'Image', name: 'scan.bmp', type: 'image/jpeg' },
    { mime: GENERIC, category: 'Image', name: 'png', type: 'image/png' },
    { mime: GENERIC, category: 'Image', name: 'noextension', type: 'image/jpeg' },
    // bmp is no image extension of the viewer's
    { mime: GENERIC, category: 'File', name: 'scan.bmp', type: GENERIC },
    // video extensions and their table
    { mime: GENERIC, category: 'File', name: 'clip.WEBM', type: 'video/webm' },
    { mime: GENERIC, category: 'File', name: 'clip.mkv', type: 'video/x-matroska' },
    { mime: GENERIC, category: 'File', name: 'clip.avi', type: 'video/x-msvideo' },
    { mime: GENERIC, category: 'File', name: 'clip.mov', type: 'video/quicktime' },
    { mime: GENERIC, category: 'File', name: 'clip.wmv', type: 'video/mp4' },
    { mime: GENERIC, category: 'File', name: 'clip.3gp', type: 'video/mp4' },
    // ogg is mapped only for the video category
    { mime: GENERIC, category: 'File', name: 'clip.ogg', type: GENERIC },
    { mime: GENERIC, category: 'Video', name: 'clip.ogg', type: 'video/ogg' },
    { mime: GENERIC, category: 'Video', name: 'clip', type: 'video/mp4' },
    // the video rule is tried first
    { mime: GENERIC, category: 'Image', name: 'cat.mp4', type: 'video/mp4' },
    { mime: GENERIC, category: 'Video', name: 'cat.png', type: 'video/mp4' },
    // an extension must follow a dot at the very end of the name
    { mime: GENERIC, category: 'File', name: 'png', type: GENERIC },
    { mime: GENERIC, category: 'File', name: 'x.png.bak', type: GENERIC },
    // names that look like inherited object keys are no table entries
    { mime: GENERIC, category: 'Video', name: 'a.constructor', type: 'video/mp4' },
  ])('$mime, $category, $name → $type', ({ mime, category, name, type }) => {
    expect(effectiveMimeType(mime, category, name)).toBe(type);
  });
});

describe('what the viewer can show', () => {
  it.each([
    { mime: 'image/png', category: 'File', name: 'a', image: true, video: false, text: false },
    { mime: GENERIC, category: 'Image', name: 'a', image: true, video: false, text: false },
    { mime: GENERIC, category: 'File', name: 'A.JPEG', image: true, video: false, text: false },
    // both at once: an image item with a video name
    { mime: GENERIC, category: 'Image', name: 'c.mp4', image: true, video: true, text: false },
    { mime: GENERIC, category: 'Video', name: 'c.ogg', image: false, video: true, text: false },
    {
      mime: 'text/plain',
      category: 'File',
      name: 'notes.TXT',
      image: false,
      video: false,
      text: true,
    },
    {
      mime: 'text/html',
      category: 'File',
      name: 'page.html',
      image: false,
      video: false,
      text: true,
    },
    {
      mime: 'application/json',
      category: 'File',
      name: 'x',
      image: false,
      video: false,
      text: true,
    },
    // .txt and .json are case-sensitive
    { mime: GENERIC, category: 'File', name: 'notes.txt', image: false, video: false, text: true },
    { mime: GENERIC, category: 'File', name: 'notes.TXT', image: false, video: false, text: false },
    { mime: GENERIC, category: 'File', name: 'data.JSON', image: false, video: false, text: false },
    {
      mime: 'application/pdf',
      category: 'File',
      name: 'x.pdf',
      image: false,
      video: false,
      text: false,
    },
  ])('$mime $category $name', ({ mime, category, name, image, video, text }) => {
    const effective = effectiveMimeType(mime, category, name);
    expect(isImageLike(effective, category, name)).toBe(image);
    expect(isVideoLike(effective, category, name)).toBe(video);
    expect(isTextual(effective, name)).toBe(text);
  });
});

describe('textPreview', () => {
  const utf8 = (text: string) => new TextEncoder().encode(text);

  it.each([
    { case: 'a leading byte-order mark dropped', bytes: utf8('\ufeffhello'), text: 'hello' },
    { case: 'only the first byte-order mark', bytes: utf8('\ufeff\ufeffx'), text: '\ufeffx' },
    {
      case: 'malformed sequences replaced',
      bytes: new Uint8Array([0x61, 0xff, 0x62, 0xe2, 0x82]),
      text: 'a\ufffdb\ufffd',
    },
    { case: 'an empty file', bytes: new Uint8Array(), text: '' },
  ])('$case', ({ bytes, text }) => {
    expect(textPreview(bytes)).toBe(text);
  });

  it.each([
    { case: 'ASCII', unit: 'a' },
    { case: 'two-byte letters', unit: 'é' },
    { case: 'three-byte characters', unit: '日' },
    { case: 'four-byte emoji (two code units each)', unit: '🔑' },
    { case: 'a mix, so the byte cut falls inside a sequence', unit: 'a日é🔑' },
  ])('keeps exactly the first 5,000 code units of a long text of $case', ({ unit }) => {
    const whole = '\ufeff' + unit.repeat(6000);
    const preview = textPreview(utf8(whole));
    expect(preview).toHaveLength(TEXT_PREVIEW_LENGTH);
    expect(preview).toBe(whole.slice(1, 1 + TEXT_PREVIEW_LENGTH));
  });
});
