interface PercentBarProps {
  /** 0 to 100: how much of the track the bar fills. */
  percent: number;
  /** The track's height, colour and place. */
  trackClass: string;
  /** The bar's colour and how it moves. */
  fillClass: string;
  /** Named, with its value, to assistive technology; a bar without a role is decoration. */
  role?: 'progressbar' | 'meter';
  label?: string;
}

/** A rounded bar filling part of its rounded track. */
export function PercentBar({ percent, trackClass, fillClass, role, label }: PercentBarProps) {
  const named = role
    ? {
        role,
        'aria-label': label,
        'aria-valuemin': 0,
        'aria-valuemax': 100,
        'aria-valuenow': percent,
      }
    : {};
  return (
    <div class={`overflow-hidden rounded-full ${trackClass}`} {...named}>
      <div class={`h-full rounded-full ${fillClass}`} style={{ width: `${percent}%` }} />
    </div>
  );
}
