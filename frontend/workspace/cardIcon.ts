import type { ListedItem } from './visibleItems';

export type CardIconKind = 'key' | 'text' | 'picture' | 'video' | 'file';

/** The category decides first; an image or video media type then overrides it. */
export function chooseCardIcon({
  category,
  mimeType,
}: Pick<ListedItem, 'category' | 'mimeType'>): CardIconKind {
  let kind: CardIconKind = 'file';
  if (category === 'Credential') kind = 'key';
  else if (category === 'Text') kind = 'text';
  else if (category === 'Image') kind = 'picture';
  if (typeof mimeType === 'string') {
    if (mimeType.startsWith('image/')) kind = 'picture';
    if (mimeType.startsWith('video/')) kind = 'video';
  }
  return kind;
}
