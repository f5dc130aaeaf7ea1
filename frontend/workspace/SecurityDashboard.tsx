import { File, FileText, Image, Key, type LucideIcon } from 'lucide-preact';
import { PercentBar } from '../design/PercentBar';
import type { CategoryCounts } from './vaultSummary';
import { OFFLINE_CRYPTO_HINT } from './healthScore';

interface SecurityDashboardProps {
  healthScore: number;
  /** what the score says of the passcode */
  passcodeHint: string;
  counts: CategoryCounts;
  /** The stream's newest lines, newest first. */
  newestActivity: readonly string[];
}

const LABEL = 'font-mono text-3xs font-bold tracking-widest text-text-muted uppercase';
const CARD = 'relative rounded-xl border bg-panel p-5 shadow-card';

const COUNTERS: readonly { label: string; icon: LucideIcon; category: keyof CategoryCounts }[] = [
  { label: 'PASSWORDS', icon: Key, category: 'Credential' },
  { label: 'SECURE NOTES', icon: FileText, category: 'Text' },
  { label: 'FILES', icon: File, category: 'File' },
  { label: 'IMAGES', icon: Image, category: 'Image' },
];

export function SecurityDashboard({
  healthScore,
  passcodeHint,
  counts,
  newestActivity,
}: SecurityDashboardProps) {
  return (
    <section aria-label="Security dashboard" class="grid grid-cols-1 gap-4 lg:grid-cols-3">
      <div class={CARD}>
        <p class={LABEL}>ENCLAVE HEALTH SCORE</p>
        <p class="mt-2 flex items-baseline gap-2">
          <span class="font-display text-3xl font-extrabold text-accent">{healthScore}%</span>
          <span class="text-xs text-text-muted">Hardened</span>
        </p>
        <PercentBar
          percent={healthScore}
          trackClass="mt-3 h-1.5 bg-line"
          fillClass="bg-linear-to-r from-accent to-accent-light transition-bar-slow"
          role="meter"
          label="Enclave health score"
        />
        <p class="mt-3 font-mono text-3xs text-text-muted">{passcodeHint}</p>
        <p class="font-mono text-3xs text-text-muted">{OFFLINE_CRYPTO_HINT}</p>
      </div>

      <div class={`${CARD} grid grid-cols-2 grid-rows-2 gap-4`}>
        {COUNTERS.map(({ label, icon: Icon, category }) => (
          <div key={category}>
            <p class={LABEL}>{label}</p>
            <p class="mt-1 flex items-center gap-2 font-mono text-lg font-bold text-text-bright">
              <Icon size={16} class="text-accent" aria-hidden="true" />
              {counts[category]}
            </p>
          </div>
        ))}
      </div>

      <div class={`${CARD} hidden md:block`}>
        <span class="pulse-frame absolute top-3 right-3 rounded border border-accent/30 bg-line px-1.5 py-0.5 font-mono text-4xs font-bold tracking-wider text-accent uppercase">
          LIVE CRYPTO CONSOLE
        </span>
        <p class={LABEL}>LOCAL SECURITY STREAM</p>
        <ul class="thin-scroll mt-3 h-[70px] overflow-y-auto font-mono text-3xs text-accent/90 select-none">
          {newestActivity.map((line, index) => (
            <li key={`${index}:${line}`} class="truncate" title={line}>
              <span class="text-text-muted">&gt;</span> {line}
            </li>
          ))}
        </ul>
      </div>
    </section>
  );
}
