import { configDefaults, defineConfig } from 'vitest/config';
import type { Plugin } from 'vite';
import preact from '@preact/preset-vite';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';

// Lucide's icon data gives each shape of an icon a random list key, and each icon the names of
// its aliases (drawn as extra class names): the shapes of an icon never move and no style uses
// the names, so both are dead weight, and random text is what Brotli cannot shrink.
const iconShapeKeys: Plugin = {
  name: 'drop-icon-shape-keys',
  transform(code, id) {
    if (!/lucide-preact\/dist\/esm\/icons\/[^/]+\.mjs$/.test(id)) return null;
    const code2 = code.replace(/,\s*key: "[^"]*"/g, '').replace(/,\s*aliases: \[[^\]]*\]/g, '');
    return { code: code2, map: null };
  },
};

// Every icon module asks the library's renderer to draw it; the page's own smaller one does
// (frontend/design/lucideIcon.ts says why).
const iconRenderer: Plugin = {
  name: 'page-icon-renderer',
  enforce: 'pre',
  resolveId(source, importer) {
    if (source !== '../createLucideIcon.mjs' || !importer) return null;
    if (!/lucide-preact\/dist\/esm\/icons\/[^/]+\.mjs$/.test(importer)) return null;
    return fileURLToPath(new URL('./frontend/design/lucideIcon.ts', import.meta.url));
  },
};

// The page preloads nothing through Vite (modulePreload is off: the app fetches every chunk itself
// once the launchpad's first frame is drawn), yet Vite wraps every dynamic import in a helper of
// about 1 KB that would preload a chunk's dependencies: the helper becomes a bare call.
const barePreloadHelper: Plugin = {
  name: 'bare-preload-helper',
  enforce: 'pre',
  load(id) {
    return id === '\0vite/preload-helper.js'
      ? 'export const __vitePreload = (importChunk) => importChunk();'
      : null;
  },
};

// The launchpad's text waits for its faces: the engine paints nothing of a page until the fonts its
// first layout asks for are there, and it asks only once the script has drawn the launchpad and
// the styles are matched. The document names the faces of the Latin alphabet itself, so they are
// fetched beside the script rather than after it.
const launchpadFaces: Plugin = {
  name: 'launchpad-face-preload',
  apply: 'build',
  transformIndexHtml: {
    order: 'post',
    handler(_html, context) {
      const faces = Object.keys(context.bundle ?? {}).filter((file) =>
        /\/[a-z-]+-latin-wght-normal-[\w-]+\.woff2$/.test(file),
      );
      return faces.map((file) => ({
        tag: 'link',
        attrs: {
          rel: 'preload',
          href: `/${file}`,
          as: 'font',
          type: 'font/woff2',
          crossorigin: '',
        },
        injectTo: 'head' as const,
      }));
    },
  },
};

const root = fileURLToPath(new URL('./frontend', import.meta.url));
const outDir = fileURLToPath(new URL('./dist', import.meta.url));

export default defineConfig({
  root,
  plugins: [
    preact(),
    tailwindcss(),
    iconShapeKeys,
    iconRenderer,
    barePreloadHelper,
    launchpadFaces,
  ],
  build: {
    outDir,
    emptyOutDir: true,
    // one stylesheet, named by index.html with the launchpad's script; the other screens' chunks
    // are files of the build the asset table serves like any other
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 0,
    // terser with a second pass leaves the script about 450 bytes smaller, after Brotli, than
    // the default minifier does
    minify: 'terser',
    terserOptions: { compress: { passes: 2 }, module: true },
    rollupOptions: {
      output: {
        // the stylesheet is named like the script: index-<tag>.css beside index-<tag>.js
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith('.css'))
            ? 'assets/index-[hash][extname]'
            : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    root: fileURLToPath(new URL('.', import.meta.url)),
    include: ['frontend/**/*.test.{ts,tsx}'],
    // the engine tests drive a real browser: they run with the end-to-end tests
    // (vitest.engine.config.ts), not in the unit run
    exclude: [...configDefaults.exclude, 'frontend/**/*.engine.test.ts'],
    environment: 'happy-dom',
    setupFiles: ['fake-indexeddb/auto'],
    // A test's time limit only catches a hang. Crypto runs for real (100,000 PBKDF2 rounds a
    // key), so a test of a dozen derivations takes 0.7 s on an idle machine and past vitest's
    // default 5 s on one busy with a build beside it; how fast the page is is bench/'s business.
    testTimeout: 30_000,
  },
});
