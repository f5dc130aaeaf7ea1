// The workspace's figures for runBench.mjs: called once per engine with the page handle and the
// line printer, so they merge into whatever runs the other figures.

const fixed = (value, digits = 2) => Number(value).toFixed(digits);

export async function benchWorkspace(engine, report) {
  const files = 50;
  const rounds = 3;
  const batch = [];
  const floor = [];
  for (let round = 0; round < rounds; round++) {
    // alternate which runs first, so neither always meets the other's garbage
    const pair = round % 2 === 0 ? ['importBatch', 'derivations'] : ['derivations', 'importBatch'];
    for (const fn of pair) {
      const { ms } = await engine.call(fn, files);
      (fn === 'importBatch' ? batch : floor).push(ms);
    }
  }
  const ratio = Math.min(...batch) / Math.min(...floor);
  report(
    `${engine.name} import of ${files} small files over ${files} single derivations`,
    fixed(ratio),
    '',
    '≤ 1.15',
    Number(fixed(ratio)) <= 1.15,
    `best of ${rounds}: ${fixed(Math.min(...batch), 0)} ms for the batch (read, seal, store, list, log) vs ${fixed(Math.min(...floor), 0)} ms of derivations`,
  );

  const rows = 1000;
  const imports = [];
  const derivations = [];
  for (let round = 0; round < 2; round++) {
    const pair =
      round % 2 === 0 ? ['passwordImport', 'derivations'] : ['derivations', 'passwordImport'];
    for (const fn of pair) {
      const result = await engine.call(fn, rows);
      (fn === 'passwordImport' ? imports : derivations).push(result);
    }
  }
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
  const verifications = [];
  const verificationFloors = [];
  for (let round = 0; round < 2; round++) {
    const pair =
      round % 2 === 0
        ? ['backupVerification', 'derivations']
        : ['derivations', 'backupVerification'];
    for (const fn of pair) {
      const result = await engine.call(fn, backupItems);
      (fn === 'backupVerification' ? verifications : verificationFloors).push(result);
    }
  }
  const bestVerification = Math.min(...verifications.map((r) => r.ms));
  const verificationFloor = Math.min(...verificationFloors.map((r) => r.ms));
  const verificationRatio = bestVerification / verificationFloor;
  const verificationGoal = engine.name === 'webkit' ? 0.7 : 1.0;
  report(
    `${engine.name} sealed backup of ${backupItems.toLocaleString('en')} items verified over ${backupItems.toLocaleString('en')} single derivations`,
    fixed(verificationRatio),
    '',
    `≤ ${verificationGoal}`,
    Number(fixed(verificationRatio)) <= verificationGoal,
    `best of 2: ${fixed(bestVerification, 0)} ms to verify (the code, the canary, every payload opened on ${verifications[0].workers} workers) vs ${fixed(verificationFloor, 0)} ms of derivations one after another on the page`,
  );
  const verificationPause = Math.min(...verifications.map((r) => r.longestPauseMs));
  report(
    `${engine.name} longest pause of the page's thread during that verification`,
    fixed(verificationPause, 0),
    'ms',
    '≤ 50 ms',
    verificationPause <= 50,
    `a timer asking to run every 10 ms; the better of the 2 (the other: ${fixed(Math.max(...verifications.map((r) => r.longestPauseMs)), 0)} ms)`,
  );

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
}
