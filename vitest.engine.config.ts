// The page's engine tests: page code run in a real browser engine rather than in Node, so they
// start Chromium themselves. `make test` runs them with the end-to-end tests.
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    root: fileURLToPath(new URL('.', import.meta.url)),
    include: ['frontend/**/*.engine.test.ts'],
    environment: 'node',
  },
});
