import { describe, expect, it } from 'vitest';
import { chooseCardIcon } from './cardIcon';

describe('chooseCardIcon', () => {
  it.each([
    { category: 'Credential', mimeType: 'application/json', icon: 'key' },
    { category: 'Text', mimeType: 'text/plain', icon: 'text' },
    { category: 'Image', mimeType: 'application/pdf', icon: 'picture' },
    { category: 'File', mimeType: 'image/png', icon: 'picture' },
    { category: 'Image', mimeType: 'video/mp4', icon: 'video' },
    { category: 'File', mimeType: 'application/pdf', icon: 'file' },
    { category: 'Text', mimeType: undefined, icon: 'text' },
    { category: 'Video', mimeType: undefined, icon: 'file' },
  ] as const)('$category of type $mimeType shows $icon', ({ category, mimeType, icon }) => {
    expect(chooseCardIcon({ category, mimeType })).toBe(icon);
  });
});
