import { File, FileText, FolderOpen, Image, Key, Video, type LucideIcon } from 'lucide-preact';
import type { CategoryFilter } from '../shell/shellStore';
import type { CardIconKind } from './cardIcon';

export const CATEGORY_ICONS: Readonly<Record<CategoryFilter, LucideIcon>> = {
  All: FolderOpen,
  Credential: Key,
  Text: FileText,
  File: File,
  Image: Image,
};

export const CARD_ICONS: Readonly<Record<CardIconKind, LucideIcon>> = {
  key: Key,
  text: FileText,
  picture: Image,
  video: Video,
  file: File,
};
