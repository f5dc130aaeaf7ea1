// How the page shows a name that came from outside: a file's name, an item's name, a typed
// rename. Such a name may carry characters that draw nothing or change the order in which the
// characters around them are drawn: "\u202Egnp.exe" reads as "exe.png". Shown, every such
// character is written out ("⟨U+202E⟩gnp.exe"), so a name never reads as another; the stored
// name is never changed.

/**
 * What is written out: controls (C0, DEL, C1), format characters (the direction marks,
 * embeddings, overrides and isolates, the zero-width characters, U+FEFF, soft hyphen, tags),
 * line and paragraph separators, lone surrogates, and the fillers that draw as blank letters.
 * The opening bracket of the written-out form is written out too, so a name that spells
 * "⟨U+202E⟩" itself still reads differently from one that holds U+202E.
 */
const INVISIBLE = String.raw`[\p{Cc}\p{Cf}\p{Zl}\p{Zp}\p{Cs}\u115F\u1160\u3164\uFFA0\u27E8]|\u034F|\u17B4|\u17B5`;

// Three uses of invisible characters draw something and stay as they are (each is matched with
// the character before it: the engine's regular expressions miss a character beyond the basic
// plane in a look-behind, an emoji among them):
// a subdivision flag (a black flag, tag letters, a cancel tag), e.g. the flag of England;
const FLAG_TAGS = String.raw`\u{1F3F4}[\u{E0020}-\u{E007E}]+\u{E007F}`;
// a zero-width joiner between two emoji, which draws them as one (a family, a profession);
const EMOJI_JOINER = String.raw`(?:[\p{Extended_Pictographic}\p{Emoji_Modifier}]|\uFE0F)\u200D(?=\p{Extended_Pictographic})`;
// a zero-width joiner or non-joiner between two letters of a script whose letters join, where
// it visibly changes their shapes (Persian writes it inside many words).
const JOINING_SCRIPT = String.raw`[\p{sc=Arabic}\p{sc=Syriac}\p{sc=Nko}\p{sc=Mongolian}\p{sc=Devanagari}\p{sc=Bengali}\p{sc=Gurmukhi}\p{sc=Gujarati}\p{sc=Oriya}\p{sc=Tamil}\p{sc=Telugu}\p{sc=Kannada}\p{sc=Malayalam}\p{sc=Sinhala}]`;
const JOINING_LETTER = String.raw`(?=[\p{L}\p{M}])${JOINING_SCRIPT}`;
const SCRIPT_JOINER = String.raw`${JOINING_LETTER}(?:\u200C|\u200D)(?=${JOINING_LETTER})`;

const SHOWN = new RegExp(`${FLAG_TAGS}|${EMOJI_JOINER}|${SCRIPT_JOINER}|(${INVISIBLE})`, 'gu');

/** Letters written right to left (Hebrew, Arabic and the other right-to-left blocks). */
const RIGHT_TO_LEFT =
  /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFE\u{10800}-\u{10FFF}\u{1E800}-\u{1EFFF}]/u;

const FIRST_STRONG_ISOLATE = '\u2068';
const POP_DIRECTIONAL_ISOLATE = '\u2069';

/** "⟨U+202E⟩": the code point in four or more upper-case hexadecimal digits. */
function writtenOut(character: string): string {
  const code = character.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0');
  return `⟨U+${code}⟩`;
}

/** The name with every invisible or direction-changing character written out. */
export function visibleName(name: string): string {
  return name.replace(SHOWN, (kept, invisible?: string) =>
    invisible === undefined ? kept : writtenOut(invisible),
  );
}

/**
 * The name as it stands inside a line of plain text (a message, an activity line, a progress
 * line): written out as above, and, when it holds right-to-left letters, set between a first
 * strong isolate and its closing mark, so its direction cannot reorder the text around it
 * ("[שלום] (2.0 KB)" stays in that order). A name of left-to-right letters alone cannot reorder
 * its line and stays exactly as it is, so such lines keep their plain text.
 */
export function nameInText(name: string): string {
  const shown = visibleName(name);
  return RIGHT_TO_LEFT.test(shown)
    ? `${FIRST_STRONG_ISOLATE}${shown}${POP_DIRECTIONAL_ISOLATE}`
    : shown;
}
