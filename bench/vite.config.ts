// Builds the benchmark page from the page's own modules: crypto, storage and the workspace screen.
import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';

export default defineConfig({
  root: fileURLToPath(new URL('./page', import.meta.url)),
  logLevel: 'warn',
  // the workspace figures draw the real screen, with its stylesheet
  plugins: [preact(), tailwindcss()],
  build: { emptyOutDir: true, target: 'es2022', modulePreload: false },
});
