import { useEffect, useMemo, useState } from 'preact/hooks';
import { counterCode, groupCode, type OtpSettings, periodAt } from '../onetime/oneTimeCodes';
import { readOtpSettings } from '../onetime/otpSettings';
import { copyText } from './copyText';
import { CopyButton } from './CopyButton';
import { watchSeconds } from './secondTicks';

/** Below this many seconds left the next code is shown too, so nobody types one about to expire. */
export const NEXT_CODE_SECONDS = 5;

const COPIED_FOR_MS = 1500;
const RING_RADIUS = 15;
const RING_LENGTH = 2 * Math.PI * RING_RADIUS;

type Read = { settings: OtpSettings; error?: undefined } | { settings?: undefined; error: string };

function read(address: string): Read {
  try {
    return { settings: readOtpSettings(address) };
  } catch (failure) {
    return { error: failure instanceof Error ? failure.message : String(failure) };
  }
}

/**
 * The code of the period `counter`, made when the period begins; null until the HMAC is done.
 * A result for a period that has passed meanwhile (or other settings) is dropped.
 */
function usePeriodCode(settings: OtpSettings | undefined, counter: number | null): string | null {
  const [made, setMade] = useState<{ counter: number; code: string } | null>(null);
  useEffect(() => {
    if (!settings || counter === null) return;
    let current = true;
    counterCode(settings, counter).then(
      (code) => current && setMade({ counter, code }),
      (failure) => console.error('Failed to make a one-time code', failure),
    );
    return () => {
      current = false;
    };
  }, [settings, counter]);
  return made && made.counter === counter ? made.code : null;
}

/**
 * An opened credential's current one-time code, large and grouped, with the seconds left as a
 * ring, a copy control, and the next code near the end of a period. It redraws once a second
 * while it is shown and the window is not hidden; its secret goes when it closes.
 */
export function OneTimeCodePanel({ address }: { address: string }) {
  const { settings, error } = useMemo(() => read(address), [address]);
  const [now, setNow] = useState<number | null>(null);
  const [copied, setCopied] = useState(false);

  useEffect(() => (settings ? watchSeconds(setNow) : undefined), [settings]);

  const position = settings && now !== null ? periodAt(settings.period, now) : null;
  const showNext = position !== null && position.secondsLeft < NEXT_CODE_SECONDS;
  const code = usePeriodCode(settings, position?.counter ?? null);
  const next = usePeriodCode(settings, showNext ? position.counter + 1 : null);

  if (error) {
    return (
      <div class="rounded-lg border border-line bg-inset p-3.5 text-xs text-danger" role="status">
        The one-time code cannot be made: {error}
      </div>
    );
  }

  const copy = () => {
    if (!code) return;
    copyText(code);
    setCopied(true);
    setTimeout(() => setCopied(false), COPIED_FOR_MS);
  };
  const left = position?.secondsLeft ?? 0;
  const period = settings?.period ?? 1;

  return (
    <section
      class="flex items-center gap-4 rounded-lg border border-line bg-inset p-3.5"
      aria-labelledby="otp-heading"
    >
      <svg
        viewBox="0 0 36 36"
        class="size-11 shrink-0 -rotate-90"
        role="img"
        aria-label={`${left} seconds left`}
      >
        <circle cx="18" cy="18" r={RING_RADIUS} fill="none" class="stroke-line" stroke-width="3" />
        <circle
          cx="18"
          cy="18"
          r={RING_RADIUS}
          fill="none"
          class={left < NEXT_CODE_SECONDS ? 'stroke-warning' : 'stroke-accent'}
          stroke-width="3"
          stroke-linecap="round"
          stroke-dasharray={RING_LENGTH}
          stroke-dashoffset={RING_LENGTH * (1 - left / period)}
        />
      </svg>
      <div class="min-w-0 flex-1">
        <div class="flex items-baseline justify-between gap-2">
          <span id="otp-heading" class="field-label mb-0">
            One-time code
          </span>
          <span id="otp-seconds-left" class="font-mono text-2xs text-text-muted">
            {left}s
          </span>
        </div>
        <div class="flex items-center gap-2">
          <output
            id="otp-code"
            class="font-mono text-2xl font-bold tracking-widest text-accent"
            aria-live="off"
          >
            {code ? groupCode(code) : '–'}
          </output>
          <CopyButton
            id="btn-copy-otp"
            title="Copy one-time code to clipboard"
            copied={copied}
            onCopy={copy}
          />
        </div>
        {showNext && next && (
          <div class="font-mono text-2xs text-text-muted">
            Next: <span id="otp-next-code">{groupCode(next)}</span>
          </div>
        )}
      </div>
    </section>
  );
}
