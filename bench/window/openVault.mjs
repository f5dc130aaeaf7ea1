// Run by window-probe once the program's launchpad is drawn (PROBE_AFTER_FRAME): opens the
// prepared vault as a user would, with a click on its card, the passcode typed and Return, then
// gives the workspace time to list its items. The window is in PROBE_WINDOW; the card's centre
// (window coordinates) and the passcode in BENCH_VAULT_CARD ("x,y") and BENCH_VAULT_PASSCODE.
// With BENCH_OPEN_ITEM ("x,y"), it then clicks there (a card's "Decrypt & Open") and gives the
// item time to open.
import { execFileSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';

const window = process.env.PROBE_WINDOW;
const [x, y] = (process.env.BENCH_VAULT_CARD ?? '').split(',');
const passcode = process.env.BENCH_VAULT_PASSCODE;
if (!window || !y || !passcode) {
  console.error('openVault: PROBE_WINDOW, BENCH_VAULT_CARD and BENCH_VAULT_PASSCODE are needed');
  process.exit(2);
}
const xdotool = (...args) => execFileSync('xdotool', args, { stdio: 'inherit' });

await sleep(1500); // the launchpad's entrance
xdotool('mousemove', '--window', window, x, y, 'click', '1');
await sleep(1500); // the passcode prompt opens with its field focused
xdotool('type', '--delay', '40', passcode);
xdotool('key', 'Return');
// the key derivation, the listing and the first cards; then the pointer leaves the window (at the screen's far corner) so
// that no hover state is measured
await sleep(6000);
const item = (process.env.BENCH_OPEN_ITEM ?? '').split(',');
if (item.length === 2) {
  xdotool('mousemove', '--window', window, item[0], item[1], 'click', '1');
  await sleep(3000); // the decryption and the editor's entrance
}
xdotool('mousemove', '1270', '1010');
if (process.env.BENCH_WORKSPACE_SHOT) {
  execFileSync('import', ['-window', window, process.env.BENCH_WORKSPACE_SHOT]);
}
