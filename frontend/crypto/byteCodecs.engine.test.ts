// @vitest-environment node
// Node 20 has no native Uint8Array Base64, so the engine path of the codecs is checked here in
// real Chromium (the browser the end-to-end tests use), against the atob route and against
// Node's own encoder. The benchmark page runs the same comparison in WebKitGTK.
import { randomBytes } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { chromium, type Browser, type Page } from 'playwright-core';
import ts from 'typescript';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { CHROMIUM_ARGS, CHROMIUM_PATH as CHROMIUM } from '../../e2e/fixtures/chromium.mjs';
import { ACCEPTED_BASE64, REJECTED_BASE64 } from '../testing/base64Cases';
import { BASE64_CHUNK_BYTES } from './byteCodecs';

interface PageCodecs {
  hasNativeBase64(): boolean;
  toBase64(bytes: Uint8Array): string;
  toBase64Chunked(bytes: Uint8Array): string;
  fromBase64(text: string): Uint8Array;
  fromBase64Forgiving(text: string): Uint8Array;
}
declare const codecs: PageCodecs;

function codecsModuleScript(): string {
  const source = readFileSync(new URL('./byteCodecs.ts', import.meta.url), 'utf8');
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext },
  });
  return `${outputText}\nwindow.codecs = { hasNativeBase64, toBase64, toBase64Chunked, fromBase64, fromBase64Forgiving };`;
}

let browser: Browser;
let page: Page;

beforeAll(async () => {
  if (!existsSync(CHROMIUM))
    throw new Error(`${CHROMIUM} is missing; scripts/setup.sh installs it.`);
  browser = await chromium.launch({ executablePath: CHROMIUM, args: [...CHROMIUM_ARGS] });
  page = await browser.newPage();
  await page.setContent('<!doctype html><title>codecs</title>');
  await page.addScriptTag({ type: 'module', content: codecsModuleScript() });
  await page.waitForFunction(() => 'codecs' in window);
}, 60_000);

afterAll(async () => {
  await browser?.close();
});

// each case ships megabytes through the browser's protocol: room for a machine under load
describe('Base64 in a real engine', { timeout: 30_000 }, () => {
  it('takes the native path there', async () => {
    expect(await page.evaluate(() => codecs.hasNativeBase64())).toBe(true);
  });

  it('encodes sizes around the chunk and random data identically on both paths', async () => {
    const sizes = [
      0,
      1,
      2,
      3,
      BASE64_CHUNK_BYTES - 1,
      BASE64_CHUNK_BYTES,
      BASE64_CHUNK_BYTES + 1,
      2 * BASE64_CHUNK_BYTES + 2,
      100_003,
    ];
    for (const size of sizes) {
      const bytes = randomBytes(size);
      const [native, chunked] = await page.evaluate(
        (list) => {
          const data = Uint8Array.from(list);
          // an offset view as well: the native call must see exactly the view's bytes
          const padded = new Uint8Array(data.length + 3);
          padded.set(data, 1);
          const view = padded.subarray(1, 1 + data.length);
          return [codecs.toBase64(view), codecs.toBase64Chunked(data)];
        },
        [...bytes],
      );
      expect(native, `size ${size}`).toBe(bytes.toString('base64'));
      expect(chunked, `size ${size}`).toBe(native);
    }
  });

  it('decodes every edge case the same way on both paths', async () => {
    const texts = [
      ...ACCEPTED_BASE64.map(([, text]) => text),
      ...REJECTED_BASE64.map(([, text]) => text),
    ];
    const outcomes = await page.evaluate((all) => {
      const attempt = (decode: (text: string) => Uint8Array, text: string) => {
        try {
          return { ok: true, bytes: [...decode(text)] };
        } catch {
          return { ok: false, bytes: [] as number[] };
        }
      };
      return all.map((text) => ({
        native: attempt(codecs.fromBase64, text),
        forgiving: attempt(codecs.fromBase64Forgiving, text),
      }));
    }, texts);

    ACCEPTED_BASE64.forEach(([label, , bytes], i) => {
      expect(outcomes[i].native, label).toEqual({ ok: true, bytes });
      expect(outcomes[i].forgiving, label).toEqual({ ok: true, bytes });
    });
    REJECTED_BASE64.forEach(([label], j) => {
      const outcome = outcomes[ACCEPTED_BASE64.length + j];
      expect(outcome.native.ok, label).toBe(false);
      expect(outcome.forgiving.ok, label).toBe(false);
    });
  });

  it('round-trips random megabytes through either decoder', async () => {
    const agree = await page.evaluate(() => {
      const bytes = new Uint8Array(3 * 1024 * 1024 + 7);
      for (let i = 0; i < bytes.length; i += 65_536)
        crypto.getRandomValues(bytes.subarray(i, i + 65_536));
      const text = codecs.toBase64(bytes);
      const same = (a: Uint8Array) =>
        a.length === bytes.length && a.every((b, i) => b === bytes[i]);
      return (
        text === codecs.toBase64Chunked(bytes) &&
        same(codecs.fromBase64(text)) &&
        same(codecs.fromBase64Forgiving(text))
      );
    });
    expect(agree).toBe(true);
  });
});
