// Builds the benchmark page: the page's own crypto and storage modules, nothing else.
import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

export default defineConfig({
  root: fileURLToPath(new URL('./page', import.meta.url)),
  logLevel: 'warn',
  build: { emptyOutDir: true, target: 'es2022', modulePreload: false },
});
