import { describe, expect, it } from 'vitest';
import { nameInText, visibleName } from './visibleName';

const FSI = '\u2068';
const PDI = '\u2069';

describe('visibleName', () => {
  it('writes out every character that draws nothing or reorders the name', () => {
    const cases: [string, string, string][] = [
      ['right-to-left override', '\u202Egnp.exe', '⟨U+202E⟩gnp.exe'],
      [
        'embeddings and pop',
        'a\u202Ab\u202Bc\u202Cd\u202De',
        'a⟨U+202A⟩b⟨U+202B⟩c⟨U+202C⟩d⟨U+202D⟩e',
      ],
      ['isolates', '\u2066x\u2067y\u2068z\u2069', '⟨U+2066⟩x⟨U+2067⟩y⟨U+2068⟩z⟨U+2069⟩'],
      ['direction marks', 'a\u200Eb\u200Fc\u061Cd', 'a⟨U+200E⟩b⟨U+200F⟩c⟨U+061C⟩d'],
      [
        'zero-width characters',
        'p\u200Ba\u200Cy\u200Dp\uFEFFal',
        'p⟨U+200B⟩a⟨U+200C⟩y⟨U+200D⟩p⟨U+FEFF⟩al',
      ],
      [
        'C0 controls and DEL',
        'a\u0000b\tc\nd\u001Be\u007F',
        'a⟨U+0000⟩b⟨U+0009⟩c⟨U+000A⟩d⟨U+001B⟩e⟨U+007F⟩',
      ],
      ['C1 controls', 'x\u0085y\u009Bz', 'x⟨U+0085⟩y⟨U+009B⟩z'],
      ['line and paragraph separators', 'one\u2028two\u2029', 'one⟨U+2028⟩two⟨U+2029⟩'],
      ['soft hyphen and word joiner', 'in\u00ADvoice\u2060.pdf', 'in⟨U+00AD⟩voice⟨U+2060⟩.pdf'],
      ['blank-looking fillers', 'a\u3164b\u115Fc\u034Fd', 'a⟨U+3164⟩b⟨U+115F⟩c⟨U+034F⟩d'],
      ['lone surrogates', 'a\uD800b\uDFFFc', 'a⟨U+D800⟩b⟨U+DFFF⟩c'],
      ['a lone surrogate at the end', 'name\uD83D', 'name⟨U+D83D⟩'],
      ['stray tag characters', 'a\u{E0041}\u{E007F}', 'a⟨U+E0041⟩⟨U+E007F⟩'],
      ['a name that spells an escape', '⟨U+202E⟩gnp.exe', '⟨U+27E8⟩U+202E⟩gnp.exe'],
      ['a joiner that joins no emoji', 'a\u200D😀', 'a⟨U+200D⟩😀'],
      ['a joiner between Latin letters', 'pay\u200Cpal', 'pay⟨U+200C⟩pal'],
      ['a joiner after an Arabic format character', '\u0600\u200Cب', '⟨U+0600⟩⟨U+200C⟩ب'],
      ['a joiner at the end of an emoji', '👨\u200D', '👨⟨U+200D⟩'],
    ];
    for (const [what, name, shown] of cases) expect(visibleName(name), what).toBe(shown);
  });

  it('leaves names that draw as written unchanged', () => {
    const names = [
      'report.pdf',
      '',
      'Résumé ✓ 2024.txt',
      '<img src=x onerror="alert(1)">.svg',
      'שלום.txt',
      'مرحبا بالعالم.png',
      // Persian writes a non-joiner inside words; Hindi a joiner between letters
      'می\u200Cخواهم.txt',
      'क्\u200Dष.txt',
      'emoji 😀🔑.png',
      'family 👨\u200D👩\u200D👧.jpg',
      'skin 👍🏽 and 🧑🏽\u200D💻 and ❤️\u200D🔥',
      'flag 🏴\u{E0067}\u{E0062}\u{E0065}\u{E006E}\u{E0067}\u{E007F}',
      'x'.repeat(1000),
      'a\u00A0b', // a no-break space draws as a space
    ];
    for (const name of names) expect(visibleName(name), name).toBe(name);
  });

  it('writes out each lone half of a surrogate pair but keeps whole pairs', () => {
    const shuffled = '\uDE00\uD83D\uD83D\uDE00';
    expect(visibleName(shuffled)).toBe('⟨U+DE00⟩⟨U+D83D⟩😀');
  });
});

describe('nameInText', () => {
  it('isolates a name that holds right-to-left letters, and only such a name', () => {
    const cases: [string, string, string][] = [
      ['Hebrew', 'שלום.txt', `${FSI}שלום.txt${PDI}`],
      ['Arabic digits and letters', 'ملف ١٢.pdf', `${FSI}ملف ١٢.pdf${PDI}`],
      ['right-to-left after written-out controls', '\u202Eשלום', `${FSI}⟨U+202E⟩שלום${PDI}`],
      ['Latin', 'report.pdf', 'report.pdf'],
      ['an override alone', '\u202Egnp.exe', '⟨U+202E⟩gnp.exe'],
      ['emoji and accents', 'Résumé 😀', 'Résumé 😀'],
      ['markup', '<b>bold</b>', '<b>bold</b>'],
    ];
    for (const [what, name, inText] of cases) expect(nameInText(name), what).toBe(inText);
  });

  it('leaves no character in the text that could reorder what follows the name', () => {
    const hostile = ['\u202E', '\u202B', '\u2067', '\u200F', '\u061C', 'ש', 'ع'];
    for (const opener of hostile) {
      const line = `Stored [${nameInText(`${opener}gnp.exe`)}] (1.0 KB).`;
      const shownControls = [...line].filter((c) =>
        /[\u202A-\u202E\u2066-\u2069\u200E\u200F\u061C]/.test(c),
      );
      // only a balanced isolate pair may remain, and it encloses the name alone
      expect(shownControls.join(''), JSON.stringify(opener)).toMatch(/^(\u2068\u2069)?$/);
    }
  });
});
