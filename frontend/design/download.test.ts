import { afterEach, describe, expect, it, vi } from 'vitest';
import { standInDownloadHost } from '../testing/downloadHost';
import {
  DOWNLOAD_REPORT_WAIT_MS,
  downloadFailedMessage,
  readDownloadReport,
  saveDownloadFromUrl,
  unwrittenDownloadAlert,
  type DownloadOutcome,
} from './download';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const URL_A = 'blob:tavrin://app.localhost/a';

describe('reading the host report', () => {
  const report = (fields: Record<string, unknown>) =>
    JSON.stringify({ url: URL_A, state: 'finished', fileName: 'x.tkvault', reason: '', ...fields });

  it.each<[string, unknown, unknown]>([
    ['a written file', report({}), { kind: 'finished', fileName: 'x.tkvault' }],
    [
      'a failure with its reason',
      report({ state: 'failed', reason: 'No space left on device' }),
      { kind: 'failed', fileName: 'x.tkvault', reason: 'No space left on device' },
    ],
    ['a report for another download', report({ url: 'blob:tavrin://app.localhost/b' }), null],
    ['an unknown state', report({ state: 'started' }), null],
    ['no file name', report({ fileName: 7 }), null],
    ['text that is not JSON', '{"url":', null],
    ['a detail that is no text', { url: URL_A, state: 'finished', fileName: 'x' }, null],
  ])('%s', (_, detail, expected) => {
    expect(readDownloadReport(detail, URL_A)).toEqual(expected);
  });
});

describe('saving a download', () => {
  it('answers only once the host reports the file written, under the name it got', async () => {
    const host = standInDownloadHost();
    let outcome: unknown = null;
    const saving = saveDownloadFromUrl(URL_A, 'Personal.tkvault').then((o) => (outcome = o));
    expect(host.clicked).toEqual([{ url: URL_A, fileName: 'Personal.tkvault' }]);
    expect(document.querySelectorAll('a')).toHaveLength(0);

    host.report('blob:tavrin://app.localhost/other', 'failed', 'Other.tkvault', 'no');
    await Promise.resolve();
    expect(outcome).toBeNull();
    host.report(URL_A, 'finished', 'Personal (1).tkvault');
    await saving;
    expect(outcome).toEqual({ kind: 'finished', fileName: 'Personal (1).tkvault' });
    host.stop();
  });

  it('passes a failure on, and the alert names the file and the reason', async () => {
    const host = standInDownloadHost();
    const saving = saveDownloadFromUrl(URL_A, 'photo.png');
    host.report(URL_A, 'failed', 'photo.png', 'Error writing to file: No space left on device');
    const outcome = await saving;
    expect(outcome.kind).toBe('failed');
    if (outcome.kind === 'failed') {
      expect(downloadFailedMessage(outcome)).toBe(
        '"photo.png" could not be saved in the Download folder: Error writing to file: No space left on device',
      );
    }
    host.stop();
  });

  it('in a browser, where nobody reports, answers with the click', async () => {
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
    await expect(saveDownloadFromUrl(URL_A, 'a.txt')).resolves.toEqual({
      kind: 'finished',
      fileName: 'a.txt',
    });
    expect(click).toHaveBeenCalledTimes(1);
  });
});

describe('a report that does not come', () => {
  it.each<[string, number | null, DownloadOutcome]>([
    [
      'a report just inside the bound is taken',
      DOWNLOAD_REPORT_WAIT_MS - 1,
      { kind: 'finished', fileName: 'Personal (2).tkvault' },
    ],
    [
      'no report ends as unknown at the bound',
      null,
      { kind: 'unknown', fileName: 'Personal.tkvault' },
    ],
    [
      'a report after the bound changes nothing',
      DOWNLOAD_REPORT_WAIT_MS + 1,
      { kind: 'unknown', fileName: 'Personal.tkvault' },
    ],
  ])('%s', async (_, reportAt, expected) => {
    vi.useFakeTimers();
    const host = standInDownloadHost();
    const outcomes: DownloadOutcome[] = [];
    void saveDownloadFromUrl(URL_A, 'Personal.tkvault').then((o) => outcomes.push(o));
    if (reportAt !== null) {
      setTimeout(() => host.report(URL_A, 'finished', 'Personal (2).tkvault'), reportAt);
    }
    await vi.advanceTimersByTimeAsync(DOWNLOAD_REPORT_WAIT_MS - 1);
    expect(outcomes).toEqual(
      reportAt !== null && reportAt < DOWNLOAD_REPORT_WAIT_MS ? [expected] : [],
    );
    await vi.advanceTimersByTimeAsync(10);
    expect(outcomes).toEqual([expected]);
    expect(vi.getTimerCount()).toBe(0);
    host.stop();
  });

  it('gives an alert that says the outcome is unknown and names the file to look for', async () => {
    vi.useFakeTimers();
    const host = standInDownloadHost();
    const saving = saveDownloadFromUrl(URL_A, 'Ta\u202Eble.csv');
    await vi.advanceTimersByTimeAsync(DOWNLOAD_REPORT_WAIT_MS);
    const outcome = await saving;
    if (outcome.kind !== 'unknown') throw new Error(`ended as ${outcome.kind}`);
    expect(unwrittenDownloadAlert(outcome)).toEqual({
      title: 'Export Not Confirmed',
      message:
        'Saving "Ta⟨U+202E⟩ble.csv" could not be confirmed: look in your Download folder for "Ta⟨U+202E⟩ble.csv" (perhaps with a number added) before you try again.',
    });
    host.stop();
  });
});
