import { defineConfig } from '@playwright/test';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { CHROMIUM_ARGS, CHROMIUM_PATH } from '../fixtures/chromium.mjs';

const repoRoot = fileURLToPath(new URL('../..', import.meta.url));
// The test server links the program's own asset table, so these tests see the exact bytes
// the program serves; point TAVRIN_TEST_SERVER at another build's server to test that build.
const testServer =
  process.env.TAVRIN_TEST_SERVER ?? path.join(repoRoot, 'build', 'tavrin-test-server');
// TAVRIN_E2E_PORT lets two checkouts run this suite side by side
const port = Number(process.env.TAVRIN_E2E_PORT ?? 4173);

export default defineConfig({
  testDir: '.',
  testMatch: '*.spec.ts',
  outputDir: path.join(repoRoot, 'artifacts', 'chromium', 'results'),
  workers: 1,
  retries: 0,
  reporter: 'list',
  timeout: 60_000,
  use: {
    browserName: 'chromium',
    baseURL: `http://127.0.0.1:${port}`,
    viewport: { width: 800, height: 600 },
    launchOptions: {
      executablePath: CHROMIUM_PATH,
      args: [...CHROMIUM_ARGS],
    },
  },
  webServer: {
    command: `"${testServer}" --port ${port}`,
    url: `http://127.0.0.1:${port}/`,
    wait: { stdout: /listening on http:\/\/127\.0\.0\.1:\d+/ },
    reuseExistingServer: false,
    timeout: 30_000,
    stdout: 'pipe',
  },
});
