// The workspace's figures for runBench.mjs: called once per engine with the page handle and the
// line printer, so they merge into whatever runs the other figures.

const fixed = (value, digits = 2) => Number(value).toFixed(digits);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

/**
 * Rounds of the work and its floor, in turn (the first, then the other first, so neither always
 * meets the other's garbage): both results.
 */
async function alternately(engine, work, floor, count, rounds = 2, ...workArgs) {
  const results = { [work]: [], [floor]: [] };
  for (let round = 0; round < rounds; round++) {
    for (const fn of round % 2 === 0 ? [work, floor] : [floor, work]) {
      const args = fn === work ? workArgs : [];
      results[fn].push(await engine.call(fn, count, ...args));
    }
  }
  return [results[work], results[floor]];
}

/** The longest pause of the page's thread in the better of the rounds: at most 50 ms. */
function reportPause(engine, report, during, results) {
  const pauses = results.map((r) => r.longestPauseMs);
  report(
    `${engine.name} longest pause of the page's thread during ${during}`,
    fixed(Math.min(...pauses), 0),
    'ms',
    '≤ 50 ms',
    Math.min(...pauses) <= 50,
    `a timer asking to run every 10 ms; the better of the ${pauses.length} (the worst: ${fixed(Math.max(...pauses), 0)} ms)`,
  );
}

/**
 * The import of 50 small files against its floor, with its longest pause, best of `rounds`. With
 * `parts`, first where such an import's time goes, each part timed alone, on `#` lines; with
 * `workers`, on a pool of that many workers instead of the program's.
 */
export async function benchImport(engine, report, { parts = false, rounds = 3, workers } = {}) {
  // the goal on the engine the program ships on; Chromium's beside it
  const shipped = engine.name === 'webkit';
  const files = 50;
  if (parts) {
    for (let round = 0; round < 2; round++) {
      const split = await engine.call('importParts', files);
      const line = split.parts.map(([name, ms]) => `${name} ${fixed(ms, 0)} ms`).join('; ');
      console.log(`# ${engine.name} import parts (${split.workers} workers): ${line}`);
    }
  }
  const [batch, floor] = await alternately(
    engine,
    'importBatch',
    'derivations',
    files,
    rounds,
    ...(workers ? [workers] : []),
  );
  const bestBatch = Math.min(...batch.map((r) => r.ms));
  const batchFloor = Math.min(...floor.map((r) => r.ms));
  const ratio = bestBatch / batchFloor;
  const batchGoal = shipped ? 0.75 : 1.0;
  report(
    `${engine.name} import of ${files} small files over ${files} single derivations`,
    fixed(ratio),
    '',
    `≤ ${batchGoal}`,
    Number(fixed(ratio)) <= batchGoal,
    `best of ${rounds}: ${fixed(bestBatch, 0)} ms for the batch (read, seal on the sealing workers${workers ? ` (${workers} of them)` : ''}, store, list, log) vs ${fixed(batchFloor, 0)} ms of derivations one after another on the page`,
  );
  reportPause(engine, report, 'that import', batch);
}

export async function benchWorkspace(engine, report) {
  const shipped = engine.name === 'webkit';
  await benchImport(engine, report);

  const rows = 1000;
  const [imports, derivations] = await alternately(engine, 'passwordImport', 'derivations', rows);
  const bestImport = Math.min(...imports.map((r) => r.ms));
  const bestFloor = Math.min(...derivations.map((r) => r.ms));
  const importRatio = bestImport / bestFloor;
  report(
    `${engine.name} password import of ${rows.toLocaleString('en')} rows over ${rows.toLocaleString('en')} single derivations`,
    fixed(importRatio),
    '',
    '≤ 1.15',
    Number(fixed(importRatio)) <= 1.15,
    `best of 2: ${fixed(bestImport, 0)} ms for the import (read, preview, seal on the page's workers, store, list, log) vs ${fixed(bestFloor, 0)} ms of derivations one after another on the page`,
  );
  const pause = Math.min(...imports.map((r) => r.longestPauseMs));
  report(
    `${engine.name} longest pause of the page's thread during that import`,
    fixed(pause, 0),
    'ms',
    '≤ 100 ms',
    pause <= 100,
    `a timer asking to run every 10 ms; the better of the 2 imports (the other: ${fixed(Math.max(...imports.map((r) => r.longestPauseMs)), 0)} ms)`,
  );

  // a sealed backup of 1,000 items verified in the page, against its floor of derivations
  const backupItems = 1000;
  const [verifications, verificationFloors] = await alternately(
    engine,
    'backupVerification',
    'derivations',
    backupItems,
  );
  const bestVerification = Math.min(...verifications.map((r) => r.ms));
  const verificationFloor = Math.min(...verificationFloors.map((r) => r.ms));
  const verificationRatio = bestVerification / verificationFloor;
  const verificationGoal = shipped ? 0.7 : 1.0;
  report(
    `${engine.name} sealed backup of ${backupItems.toLocaleString('en')} items verified over ${backupItems.toLocaleString('en')} single derivations`,
    fixed(verificationRatio),
    '',
    `≤ ${verificationGoal}`,
    Number(fixed(verificationRatio)) <= verificationGoal,
    `best of 2: ${fixed(bestVerification, 0)} ms to verify (the code, the canary, every payload opened on ${verifications[0].workers} workers) vs ${fixed(verificationFloor, 0)} ms of derivations one after another on the page`,
  );
  reportPause(engine, report, 'that verification', verifications);

  const logic = await engine.call('visibleItemsPerKeystroke', 5000, 7);
  report(
    `${engine.name} computeVisibleItems of 5,000 items per keystroke`,
    fixed(logic.ms, 1),
    'ms',
    '≤ 16 ms',
    Number(fixed(logic.ms, 1)) <= 16,
    'slowest keystroke of typing and deleting "report", under "newest" and "A-Z"; median of 7 rounds',
  );

  const screen = await engine.call('keystrokeToGrid', 5000, 5);
  report(
    `${engine.name} keystroke to the updated grid on screen, 5,000 items`,
    fixed(screen.ms, 1),
    'ms',
    '≤ 100 ms',
    Number(fixed(screen.ms, 1)) <= 100,
    `slowest keystroke until the next frame is drawn, median of 5 rounds (the median keystroke: ${fixed(screen.medianMs, 1)} ms); ${screen.cardsDrawn} cards drawn, the rest as the list scrolls`,
  );

  // last, as its files stay in the page once made
  await benchPreview(engine, report);
}

/**
 * The password import's preview of large KeePassXC exports, a CSV of 50,000 rows and an XML of
 * 20,000 entries: the time from the picked file to the preview (goal ≤ 2 s) and the longest
 * pause of the page's thread meanwhile (goal ≤ 100 ms), best of `rounds`, the two files in turn.
 */
export async function benchPreview(engine, report, { rounds = 3 } = {}) {
  const sources = [
    { kind: 'csv', count: 50_000, what: 'a CSV of 50,000 rows' },
    { kind: 'xml', count: 20_000, what: 'a KeePass XML of 20,000 entries' },
  ];
  const results = new Map(sources.map((source) => [source.kind, []]));
  for (let round = 0; round < rounds; round++) {
    const order = round % 2 === 0 ? sources : [...sources].reverse();
    for (const { kind, count } of order) {
      await engine.call('settle', 200);
      results.get(kind).push(await engine.call('passwordPreview', kind, count));
    }
  }
  for (const { kind, count, what } of sources) {
    const runs = results.get(kind);
    const times = runs.map((r) => r.ms);
    const pauses = runs.map((r) => r.longestPauseMs);
    const mib = fixed(runs[0].bytes / (1024 * 1024), 1);
    const best = Math.min(...times);
    report(
      `${engine.name} password import preview of ${what}`,
      fixed(best, 0),
      'ms',
      '≤ 2,000 ms',
      Number(fixed(best, 0)) <= 2000,
      `beginPasswordImport of a KeePassXC export of ${count.toLocaleString('en')} entries ` +
        `(${mib} MiB) in a store with an open vault, until the shell shows the preview: read, ` +
        `decoded, parsed and planned in slices with the page's pacing; best of ${rounds} ` +
        `(median ${fixed(median(times), 0)} ms, worst ${fixed(Math.max(...times), 0)} ms)`,
    );
    const pause = Math.min(...pauses);
    report(
      `${engine.name} longest pause of the page's thread during that preview`,
      fixed(pause, 0),
      'ms',
      '≤ 100 ms',
      Number(fixed(pause, 0)) <= 100,
      `a timer asking to run every 10 ms while ${what} is read and planned; the best of ` +
        `${rounds} (median ${fixed(median(pauses), 0)} ms, worst ${fixed(Math.max(...pauses), 0)} ms)`,
    );
  }
}
