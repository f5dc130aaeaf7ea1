// The archive tool on a large archive: peak resident memory and time verifying and extracting
// 1 GiB of archive (192 items of 4 MiB), against the same work done by `openssl` commands on the
// same file. Usage: node bench/archiveBench.mjs path/to/tavrin-kelmire-archive
//
// Prints one line per figure:
//   NAME: VALUE (goal GOAL): holds | falls short
//
// The archive is generated into a temporary folder (removed afterwards) as the page writes one:
// every payload with its own salt, IV and derivation. The reference is what a user could run by
// hand: one PBKDF2 (`openssl kdf`) and an HMAC over the body (`openssl dgst`), then per payload
// one PBKDF2 and the Base64 text decoded and decrypted (`openssl enc -a -d`), each fed its text
// by `tail | head`. `openssl enc` has no GCM, so it decrypts with AES-CTR from GCM's first
// counter: the same key stream, without the tag's GHASH, which leaves the reference a little
// less work than the tool. Each side runs twice, alternating; the faster run counts (other load
// on the machine only ever adds time).
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { writeBenchArchive } from './benchArchive.mjs';

const tool = process.argv[2];
if (!tool) {
  console.error('usage: archiveBench.mjs TOOL');
  process.exit(2);
}

const ITEM_BYTES = 4 << 20;
const ITEMS = 192; // 192 items of 4 MiB are 1 GiB of Base64 in the file
const PASSCODE = 'bench passcode ✓';
const MEMORY_GOAL_MIB = 64 + 2 * (ITEM_BYTES >> 20);
const TIME_GOAL = 1.2;
const ROUNDS = 2;

const work = mkdtempSync(join(tmpdir(), 'tavrin-archive-bench-'));
const archive = join(work, 'bench.tkvault');
process.on('exit', () => rmSync(work, { recursive: true, force: true }));

// ---- the runs ---------------------------------------------------------------------------------

/** Runs a command under GNU time: wall-clock seconds, peak resident memory in MiB, CPU seconds. */
function timed(command, args, input = '') {
  const result = spawnSync('/usr/bin/time', ['-f', '%e %M %U %S', command, ...args], {
    input,
    maxBuffer: 64 << 20,
    stdio: ['pipe', 'ignore', 'pipe'],
  });
  const lines = result.stderr.toString().trim().split('\n');
  const [seconds, kib, user, system] = lines.at(-1).split(' ').map(Number);
  if (result.status !== 0) throw new Error(`${command} failed: ${lines.join('\n')}`);
  return { seconds, mib: kib / 1024, cpu: user + system };
}

const quote = (text) => `'${text.replaceAll("'", "'\\''")}'`;

/** The reference as a shell script; `into` is a folder for the plaintexts, or null. */
function referenceScript(layout, into) {
  const kdf = (salt) =>
    `openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:${quote(PASSCODE)} ` +
    `-kdfopt hexsalt:${salt} -kdfopt iter:100000 PBKDF2 | tr -d :`;
  const lines = ['set -e', `f=${quote(archive)}`];
  lines.push(`key=$(${kdf(layout.macSalt)})`);
  lines.push(
    `tail -c +${layout.bodyOffset + 1} "$f" | openssl dgst -sha256 -mac HMAC -macopt hexkey:$key >/dev/null`,
  );
  layout.payloads.forEach((p, n) => {
    lines.push(`key=$(${kdf(p.salt)})`);
    const out = into && n > 0 ? quote(join(into, `item ${n - 1}.bin`)) : '/dev/null';
    lines.push(
      `tail -c +${p.offset + 1} "$f" | head -c ${p.length} | ` +
        `openssl enc -d -aes-256-ctr -a -A -K $key -iv ${p.iv}00000002 >${out}`,
    );
  });
  const script = join(work, into ? 'reference-extract.sh' : 'reference-verify.sh');
  writeFileSync(script, lines.join('\n') + '\n');
  return script;
}

function report(name, value, goal, holds) {
  console.log(`${name}: ${value} (goal ${goal}): ${holds ? 'holds' : 'falls short'}`);
}

console.log(`# load ${execFileSync('cut', ['-d ', '-f1-3', '/proc/loadavg']).toString().trim()}`);
const layout = await writeBenchArchive(archive, {
  items: ITEMS,
  itemBytes: ITEM_BYTES,
  passcode: PASSCODE,
});
const gib = layout.size / 2 ** 30;
console.log(
  `# archive: ${ITEMS} items of ${ITEM_BYTES >> 20} MiB, ${gib.toFixed(2)} GiB, written in ${layout.seconds.toFixed(0)} s`,
);

// the reference must do the real work: its first item's plaintext is the item's
const first = layout.payloads[1];
const check = execFileSync('bash', [
  '-c',
  `key=$(openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:${quote(PASSCODE)} -kdfopt hexsalt:${first.salt} -kdfopt iter:100000 PBKDF2 | tr -d :); ` +
    `tail -c +${first.offset + 1} ${quote(archive)} | head -c ${first.length} | openssl enc -d -aes-256-ctr -a -A -K $key -iv ${first.iv}00000002 | head -c ${ITEM_BYTES} | sha256sum`,
]).toString();
if (!check.startsWith(layout.firstDigest))
  throw new Error('the reference does not decrypt the archive');

execFileSync('cat', [archive], { stdio: ['ignore', 'ignore', 'inherit'] }); // into the page cache
const best = { verify: null, extract: null, refVerify: null, refExtract: null };
const keep = (name, run) => {
  if (!best[name] || run.seconds < best[name].seconds)
    best[name] = { ...run, peak: Math.max(run.mib, best[name]?.peak ?? 0) };
  else best[name].peak = Math.max(best[name].peak, run.mib);
};
const verifyScript = referenceScript(layout, null);
for (let round = 0; round < ROUNDS; round++) {
  const out = join(work, 'out');
  const refOut = join(work, 'reference-out');
  keep('verify', timed(tool, ['verify', archive], PASSCODE + '\n'));
  keep('refVerify', timed('bash', [verifyScript]));
  keep('extract', timed(tool, ['extract', archive, '--out', out], PASSCODE + '\n'));
  rmSync(out, { recursive: true, force: true });
  execFileSync('mkdir', ['-p', refOut]);
  keep('refExtract', timed('bash', [referenceScript(layout, refOut)]));
  rmSync(refOut, { recursive: true, force: true });
}

for (const [name, run] of [
  ['verifying', best.verify],
  ['extracting', best.extract],
]) {
  report(
    `archive tool peak memory ${name} ${gib.toFixed(1)} GiB of ${ITEM_BYTES >> 20} MiB items`,
    `${run.peak.toFixed(1)} MiB`,
    `≤ ${MEMORY_GOAL_MIB} MiB`,
    run.peak <= MEMORY_GOAL_MIB,
  );
}
for (const [name, run, reference] of [
  ['verifying', best.verify, best.refVerify],
  ['extracting', best.extract, best.refExtract],
]) {
  const ratio = run.seconds / reference.seconds;
  console.log(
    `# ${name}: the tool ${run.seconds.toFixed(2)} s (CPU ${run.cpu.toFixed(2)} s), ` +
      `openssl commands ${reference.seconds.toFixed(2)} s (CPU ${reference.cpu.toFixed(2)} s)`,
  );
  report(
    `archive tool time ${name} over openssl's`,
    ratio.toFixed(2),
    `≤ ${TIME_GOAL}`,
    Number(ratio.toFixed(2)) <= TIME_GOAL,
  );
}
