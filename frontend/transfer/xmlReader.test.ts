import { describe, expect, it } from 'vitest';
import { PasswordSourceError } from './sourceEntries';
import { MAX_DEPTH, readXml, type XmlHandler } from './xmlReader';

/** What the reader tells, as one line each: `<name a="v">`, `</name>` and the text, in JSON. */
async function told(text: string): Promise<string[]> {
  const lines: string[] = [];
  const handler: XmlHandler = {
    startElement(name, attributes) {
      const listed = [...attributes].map(([key, value]) => ` ${key}=${JSON.stringify(value)}`);
      lines.push(`<${name}${listed.join('')}>`);
    },
    endElement: (name) => lines.push(`</${name}>`),
    text(value) {
      // a long text may come in pieces: they are one text to whoever reads it
      const last = lines.length - 1;
      if (last >= 0 && lines[last].startsWith('"')) {
        lines[last] = JSON.stringify(JSON.parse(lines[last]) + value);
      } else lines.push(JSON.stringify(value));
    },
  };
  await readXml(text, handler);
  return lines;
}

async function failure(text: string): Promise<unknown> {
  return told(text).then(
    () => null,
    (error: unknown) => error,
  );
}

describe('reading XML', () => {
  it('tells elements, attributes in either quotes, and text, and passes over the rest', async () => {
    const xml =
      '\uFEFF<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n' +
      '<!-- before --><?app before?>\n' +
      `<a:Root x="1" y='two "2"' ü-ñ.x = "&lt;&amp;&gt;&quot;&apos;">` +
      '<Empty/><Empty />t<!-- inside -->e<?skip <b>?>x<![CDATA[<not>&amp;]]>t</a:Root >\n' +
      '<!-- after --><?app after?>\n';
    expect(await told(xml)).toEqual([
      `<a:Root x="1" y="two \\"2\\"" ü-ñ.x="<&>\\"'">`,
      '<Empty>',
      '</Empty>',
      '<Empty>',
      '</Empty>',
      // comments and instructions are nothing; a CDATA section is text as it stands
      '"tex<not>&amp;t"',
      '</a:Root>',
    ]);
  });

  it('replaces references, and keeps a carriage return only where a reference gives it', async () => {
    const xml =
      '<r a="tab\tlf\ncrlf\r\ncr\rend&#9;&#10;&#13;">' +
      'crlf\r\ncr\rlf\n&#13;&#10;&#x41;&#66;&#x1F511;&#x10FFFF;😀&#xFFFD;</r>';
    expect(await told(xml)).toEqual([
      // in an attribute every line end and tab is a space: a CR LF is one
      `<r a="tab lf crlf cr end\\t\\n\\r">`,
      JSON.stringify('crlf\ncr\nlf\n\r\nAB\u{1F511}\u{10FFFF}😀\uFFFD'),
      '</r>',
    ]);
  });

  it('reads a long text whole, whatever falls where the reader takes it in runs', async () => {
    // the reader takes text 65,536 characters at a time: a reference, a CR LF, a surrogate pair
    // or a ']]' cut at that point must come out as if uncut
    const cuts = ['&amp;', '&#x1F511;', '\r\n', '😀', ']]&gt;', '&#13;'];
    for (const [i, cut] of cuts.entries()) {
      for (const offset of [0, 1, 2, 4, 8]) {
        const before = 'x'.repeat(65536 - offset);
        const xml = `<r>${before}${cut}${'y'.repeat(100_000)}</r>`;
        const expected =
          before + ['&', '\u{1F511}', '\n', '😀', ']]>', '\r'][i] + 'y'.repeat(100_000);
        const lines = await told(xml);
        expect(lines.length).toBe(3);
        expect(JSON.parse(lines[1]) === expected, `${JSON.stringify(cut)} at -${offset}`).toBe(
          true,
        );
      }
    }
  });
});

describe('XML that is not well-formed', () => {
  it.each([
    ['an unclosed tag', '<a>\n<b>\n</a>', 'line 3: </a> where <b> of line 2 must be closed first'],
    ['an element never closed', '<a>\n<b></b>', 'line 2: <a> of line 1 is never closed'],
    ['a mismatched tag', '<a><b></c></a>', 'line 1: </c> where <b> of line 1'],
    ['an end tag with nothing open', '</a>', '</a> closes no open element'],
    ['two roots', '<a/>\n<b/>', 'line 2: a second root element <b>'],
    ['text before the root', 'hello <a/>', 'line 1: text before the root element'],
    ['text after the root', '<a/>\r\n\r\nhello', 'line 3: text after the root element'],
    ['an unknown entity', '<a>\n&nbsp;</a>', 'line 2: the entity &nbsp; is not defined'],
    ['a lone ampersand', '<a>fish & chips</a>', "a '&' that begins no reference"],
    ['an ampersand without its semicolon', '<a>&amp</a>', "a '&' that begins no reference"],
    ['a reference to NUL', '<a>&#0;</a>', '&#0; stands for a character XML does not allow'],
    ['a reference to a surrogate', '<a>&#xD800;</a>', '&#xD800; stands for a character'],
    ['a reference past Unicode', '<a>&#x110000;</a>', '&#x110000; stands for a character'],
    ['a reference to U+FFFE', '<a>&#65534;</a>', '&#65534; stands for a character'],
    ['a reference with no digits', '<a>&#x;</a>', '&#x; is not a character reference'],
    ['a decimal reference with hex digits', '<a>&#1F;</a>', '&#1F; is not a character reference'],
    ['a control character', '<a>\n\u0001</a>', 'line 2: a character XML does not allow'],
    ['a lone surrogate', '<a>\uD83D</a>', 'a character XML does not allow'],
    ['a control character in a comment', '<a/><!--\u0008-->', 'a character XML does not allow'],
    ['an attribute without quotes', '<a x=1/>', 'the value of the attribute x is not in quotes'],
    ['an attribute without a value', '<a x/>', 'the attribute x has no value'],
    ['an attribute given twice', '<a x="1" x="2"/>', 'the attribute x is given twice'],
    ['attributes with no space between', '<a x="1"y="2"/>', 'where the tag <a> expects'],
    ["a '<' in an attribute", '<a x="<"/>', "a '<' in an attribute value"],
    ["a '<' in text", '<a>1 < 2</a>', "a '<' that begins no tag"],
    ["']]>' in text", '<a>]]></a>', "']]>' in text"],
    ["'--' in a comment", '<a><!-- a -- b --></a>', "'--' inside a comment"],
    ['a comment never closed', '<a><!-- a </a>', 'a comment that is never closed'],
    ['a CDATA section outside the root', '<![CDATA[x]]><a/>', 'a CDATA section outside'],
    ['a late XML declaration', '\n<?xml version="1.0"?><a/>', 'line 2: an XML declaration that'],
    ['a malformed XML declaration', '<?xml version="2"?><a/>', 'the XML declaration is malformed'],
    ['a tag never closed', '<a><b x="1"', 'the tag <b> is never closed'],
    ['no element at all', '<!-- nothing -->', 'the file holds no element'],
    ['an empty file', '', 'line 1: the file holds no element'],
  ])('%s', async (_case, xml, detail) => {
    const error = await failure(xml);
    expect(error).toBeInstanceOf(PasswordSourceError);
    expect((error as Error).message).toMatch(
      /^the file is not well-formed XML \(line \d+: .*\)\.$/,
    );
    expect((error as Error).message).toContain(detail);
  });
});

describe('XML nested deeper than any export', () => {
  it('is refused, naming where; as deep as allowed is read', async () => {
    const nested = (depth: number) => `${'<a>\n'.repeat(depth)}${'</a>'.repeat(depth)}`;
    expect(await told(nested(MAX_DEPTH))).toHaveLength(3 * MAX_DEPTH);
    const error = await failure(nested(MAX_DEPTH + 1));
    expect(error).toBeInstanceOf(PasswordSourceError);
    expect((error as Error).message).toBe(
      'the file nests elements more than 1,000 deep (line 1001), far deeper than any export; it is not read.',
    );
  });
});
