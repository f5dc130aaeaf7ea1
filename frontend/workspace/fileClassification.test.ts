import { describe, expect, it } from 'vitest';
import { chooseImportCategory, inferImportMimeType } from './fileClassification';

describe('classification', () => {
  it.each([
    { name: 'Photo.JPG', type: '', filter: 'All', category: 'Image', mime: 'image/jpeg' },
    { name: 'scan.bmp', type: '', filter: 'All', category: 'Image', mime: 'image/bmp' },
    { name: 'icon.svg', type: '', filter: 'All', category: 'Image', mime: 'image/svg+xml' },
    { name: 'shot.heic', type: '', filter: 'All', category: 'Image', mime: 'image/jpeg' },
    {
      name: 'report.pdf',
      type: 'application/pdf',
      filter: 'Image',
      category: 'Image',
      mime: 'application/pdf',
    },
    { name: 'report.pdf', type: '', filter: 'Image', category: 'Image', mime: 'image/jpeg' },
    {
      name: 'pic.png',
      type: 'image/png',
      filter: 'All',
      explicit: 'File',
      category: 'File',
      mime: 'image/png',
    },
    {
      name: 'pic.png',
      type: '',
      filter: 'Image',
      explicit: 'File',
      category: 'File',
      mime: 'application/octet-stream',
    },
    { name: 'clip.MKV', type: '', filter: 'All', category: 'File', mime: 'video/x-matroska' },
    { name: 'clip.wmv', type: '', filter: 'All', category: 'File', mime: 'video/mp4' },
    { name: 'clip.webm', type: '', filter: 'Image', category: 'Image', mime: 'image/jpeg' },
    {
      name: 'song.ogg',
      type: '',
      filter: 'All',
      category: 'File',
      mime: 'application/octet-stream',
    },
    {
      name: 'README',
      type: '',
      filter: 'All',
      explicit: 'Image',
      category: 'Image',
      mime: 'image/jpeg',
    },
    {
      name: 'png',
      type: '',
      filter: 'All',
      explicit: 'Image',
      category: 'Image',
      mime: 'image/png',
    },
    { name: 'film', type: 'video/mp4', filter: 'Image', category: 'Image', mime: 'video/mp4' },
    {
      name: 'data.bin',
      type: 'application/octet-stream',
      filter: 'All',
      category: 'File',
      mime: 'application/octet-stream',
    },
    { name: 'notes.txt', type: 'text/plain', filter: 'Text', category: 'File', mime: 'text/plain' },
  ] as const)('$name ($type) under $filter → $category, $mime', (c) => {
    const facts = { name: c.name, type: c.type };
    const explicit = 'explicit' in c ? c.explicit : undefined;
    const category = chooseImportCategory(facts, c.filter, explicit);
    expect(category).toBe(c.category);
    expect(inferImportMimeType(facts, category)).toBe(c.mime);
  });
});
