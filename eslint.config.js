// Lint for the page, its tests, the benchmarks and the end-to-end tests. Besides the usual
// checks it keeps the page's imports running one way:
//   app → features (access, workspace, items) → transfer, sync → shell → design, crypto, storage
// Features never import each other; the workspace alone takes the interchange with other
// managers (transfer), which imports no feature; the sync folder's logic (sync) serves the
// launchpad and the workspace and imports no feature either; crypto and storage know nothing of
// the interface; the one-time codes (onetime) are plain logic that only the credential's editor
// (items) and the interchange (transfer) use; production code never imports the test
// scaffolding (frontend/testing) or a test library.
import js from '@eslint/js';
import { createNodeResolver, importX } from 'eslint-plugin-import-x';
import globals from 'globals';
import tseslint from 'typescript-eslint';

const page = (folder) => `./frontend/${folder}`;
const FEATURES = ['access', 'workspace', 'items'];
/** What the workspace opens to read and write other managers' files. */
const TRANSFER = 'transfer';
/** What keeps a vault in a sync folder and merges the changes of the machines sharing it. */
const SYNC = 'sync';
const INTERFACE = ['app', 'shell', 'design', TRANSFER, SYNC, ...FEATURES];
/** The features that may open the interchange's dialogs. */
const TRANSFER_USERS = ['workspace'];
/** The features that may choose, open and follow a sync folder. */
const SYNC_USERS = ['access', 'workspace'];
/** One-time codes: plain logic, made and read where a credential is edited, shown or moved. */
const ONETIME = 'onetime';
const ONETIME_USERS = ['items', TRANSFER];

/** `target` may import nothing from the folders in `from`. */
const zone = (target, from, why) => ({ target: page(target), from: from.map(page), message: why });

const LAYERS = [
  zone('crypto', INTERFACE, 'crypto/ knows nothing of the interface.'),
  zone('storage', INTERFACE, 'storage/ knows nothing of the interface.'),
  zone('design', ['app', 'shell', ...FEATURES], 'design/ is shared by every screen.'),
  zone(
    'shell',
    ['app', TRANSFER, SYNC, ...FEATURES],
    'shell/ is what the features build on, never the reverse.',
  ),
  ...FEATURES.map((feature) =>
    zone(
      feature,
      [
        'app',
        ...FEATURES.filter((other) => other !== feature),
        ...(TRANSFER_USERS.includes(feature) ? [] : [TRANSFER]),
        ...(SYNC_USERS.includes(feature) ? [] : [SYNC]),
      ],
      'A feature imports shell/, design/, crypto/ and storage/ (the workspace transfer/ too, the workspace and access sync/), never app/ or another feature.',
    ),
  ),
  zone(
    TRANSFER,
    ['app', ...FEATURES],
    "transfer/ reads and writes other managers' files for the workspace; it imports no feature.",
  ),
  zone(ONETIME, INTERFACE, 'onetime/ is plain logic; it knows nothing of the interface.'),
  ...['app', 'shell', 'design', 'crypto', 'storage', SYNC, ...FEATURES]
    .filter((folder) => !ONETIME_USERS.includes(folder))
    .map((folder) =>
      zone(
        folder,
        [ONETIME],
        'Only items/ (the credential) and transfer/ (the interchange) use onetime/.',
      ),
    ),
  zone(
    SYNC,
    ['app', TRANSFER, ...FEATURES],
    'sync/ keeps vaults in a sync folder; it imports no feature.',
  ),
  zone(
    'testing',
    ['app', TRANSFER, SYNC, ...FEATURES],
    'The test scaffolding serves every feature alike.',
  ),
];

const TEST_LIBRARIES = [
  'vitest',
  'vitest/*',
  '@testing-library/*',
  'fake-indexeddb',
  'fake-indexeddb/*',
];

export default tseslint.config(
  {
    ignores: [
      'build/',
      'build-*/',
      'dist/',
      'node_modules/',
      'test-results/',
      'playwright-report/',
    ],
  },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    plugins: { 'import-x': importX },
    settings: {
      // the rules read the modules an import leads to, so they need the TypeScript parser too
      'import-x/extensions': ['.ts', '.tsx', '.js', '.mjs'],
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import-x/resolver-next': [
        createNodeResolver({ extensions: ['.ts', '.tsx', '.js', '.mjs'] }),
      ],
    },
    rules: {
      'import-x/no-cycle': 'error',
      'import-x/no-self-import': 'error',
      'import-x/no-useless-path-segments': 'error',
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', ignoreRestSiblings: true },
      ],
    },
  },
  {
    files: ['frontend/**/*.{ts,tsx}'],
    languageOptions: { globals: globals.browser },
    rules: { 'import-x/no-restricted-paths': ['error', { zones: LAYERS }] },
  },
  {
    files: ['frontend/**/*.{ts,tsx}'],
    ignores: ['frontend/**/*.test.{ts,tsx}', 'frontend/testing/**'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['**/testing/*'],
              message: 'Production code never imports the test scaffolding.',
            },
            { group: TEST_LIBRARIES, message: 'Production code never imports a test library.' },
          ],
        },
      ],
    },
  },
  {
    // the benchmark page runs in the engines; its driver, the end-to-end tests and the configs run in Node
    files: ['bench/page/**'],
    languageOptions: { globals: globals.browser },
  },
  {
    files: [
      'bench/*.{js,mjs,ts}',
      'bench/window/*.mjs',
      'e2e/**',
      'tests/**/*.{js,mjs,ts}',
      '*.{js,mjs,ts}',
    ],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
