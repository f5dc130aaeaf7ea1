// @vitest-environment node
// The built page must run with no network at all: everything it names is a file of its own build,
// and the three faces come from bundled files rather than a font service.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { build } from 'vite';
import { mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const projectRoot = fileURLToPath(new URL('../..', import.meta.url));
let outDir = '';
let html = '';
let css = '';
let script = '';
/** every script of the build, the entry's lazily loaded chunks and workers included, by name */
const scripts = new Map<string, string>();

/** A reference that the page would fetch; data: URIs and in-page fragments are not fetches. */
function isFetched(ref: string): boolean {
  return !ref.startsWith('data:') && !ref.startsWith('#');
}

/** The build file a reference names, or null when it leaves the page's own origin. */
function localFile(ref: string): string | null {
  if (/^[a-z][a-z0-9+.-]*:/i.test(ref) || ref.startsWith('//')) return null;
  const path = ref.split(/[?#]/)[0];
  return join(outDir, path.startsWith('/') ? path.slice(1) : path);
}

function cssUrls(text: string): string[] {
  return [...text.matchAll(/url\(\s*(['"]?)([^'")]+)\1\s*\)/g)].map((m) => m[2]);
}

function fontFaces(text: string): string[] {
  return [...text.matchAll(/@font-face\s*{([^}]*)}/g)].map((m) => m[1]);
}

beforeAll(async () => {
  outDir = await mkdtemp(join(tmpdir(), 'tk-page-'));
  await build({
    configFile: join(projectRoot, 'vite.config.ts'),
    logLevel: 'silent',
    build: { outDir, emptyOutDir: true },
  });
  html = await readFile(join(outDir, 'index.html'), 'utf8');
  const assets = await readdir(join(outDir, 'assets'));
  for (const name of assets.filter((asset) => asset.endsWith('.js'))) {
    scripts.set(name, await readFile(join(outDir, 'assets', name), 'utf8'));
  }
  // the page's own script; its chunks are named for what they hold
  const entries = [...scripts.keys()].filter((name) => name.startsWith('index-'));
  expect(entries).toHaveLength(1);
  script = scripts.get(entries[0])!;
  const sheets = assets.filter((name) => name.endsWith('.css'));
  expect(sheets).toHaveLength(1);
  // comments may mention addresses (a licence banner does); only rules can fetch
  css = (await readFile(join(outDir, 'assets', sheets[0]), 'utf8')).replace(
    /\/\*[\s\S]*?\*\//g,
    '',
  );
}, 60_000);

afterAll(async () => {
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

describe('the built page', () => {
  it('names only files of its own build in index.html', () => {
    const refs = [...html.matchAll(/\s(?:src|href)\s*=\s*["']([^"']*)["']/g)].map((m) => m[1]);
    expect(refs.length).toBeGreaterThan(0);
    for (const ref of refs.filter(isFetched)) {
      const file = localFile(ref);
      expect(file, `index.html fetches ${ref}`).not.toBeNull();
      expect(existsSync(file!), `index.html names a missing file ${ref}`).toBe(true);
    }
  });

  it('has a stylesheet that imports nothing and whose urls are all bundled files', () => {
    expect(css).not.toMatch(/@import/);
    for (const ref of cssUrls(css).filter(isFetched)) {
      const file = localFile(ref);
      expect(file, `the stylesheet fetches ${ref}`).not.toBeNull();
      expect(existsSync(file!), `the stylesheet names a missing file ${ref}`).toBe(true);
    }
  });

  it('bundles the three faces as woff2 files that swap in over the fallbacks', async () => {
    const faces = fontFaces(css);
    const families = new Set(
      faces.map((body) => /font-family:\s*(['"]?)([^;'"]+)\1/.exec(body)?.[2].trim()),
    );
    expect([...families].sort()).toEqual(['Inter', 'JetBrains Mono', 'Space Grotesk']);

    for (const body of faces) {
      expect(body, 'a face that blocks text while it loads').toMatch(/font-display:\s*swap/);
      expect(body, 'a face without a range is fetched for every character').toMatch(
        /unicode-range:/,
      );
      const sources = cssUrls(body);
      expect(sources.length).toBeGreaterThan(0);
      for (const ref of sources) {
        const bytes = await readFile(localFile(ref)!);
        expect(bytes.subarray(0, 4).toString('latin1'), `${ref} is not a woff2 file`).toBe('wOF2');
      }
    }
  });

  it.each([
    { stack: '--font-sans', generic: 'sans-serif' },
    { stack: '--font-mono', generic: 'monospace' },
  ])('lets $stack take emoji from the colour faces after $generic', ({ stack, generic }) => {
    const value = new RegExp(`${stack}:([^;}]+)`).exec(css)?.[1] ?? '';
    const faces = value.split(',').map((face) => face.trim().replace(/^["']|["']$/g, ''));
    const emoji = faces.indexOf('Noto Color Emoji');
    // the generic face first: naming a face the system lacks costs a font search at first paint
    expect(faces.indexOf(generic), value).toBeGreaterThan(0);
    expect(emoji, value).toBeGreaterThan(faces.indexOf(generic));
  });

  it('loads its later chunks and workers from files of its own build', () => {
    expect(scripts.size).toBeGreaterThan(1);
    for (const [name, text] of scripts) {
      // whatever a script loads it names by a path ending in .js (import, chunk, worker)
      for (const [, ref] of text.matchAll(/"((?:\.{1,2}\/|\/)[^"\s]*\.js)"/g)) {
        const file = ref.startsWith('/') ? localFile(ref) : join(outDir, 'assets', ref);
        expect(existsSync(file!), `${name} names a missing file ${ref}`).toBe(true);
      }
      expect(text, `${name} loads a script from elsewhere`).not.toMatch(
        /(?:import\(|\bfrom|new (?:URL|Worker)\()\s*["'`][a-z][a-z0-9+.-]*:/i,
      );
    }
  });

  it("draws Lucide's icons with the page's own renderer, not the library's", () => {
    expect(script).toContain('lucide-');
    // option names of the library's renderer, which minifying keeps
    expect(script).not.toMatch(/includeDefaultClasses|attributeNames/);
  });
});
