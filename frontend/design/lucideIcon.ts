import { h, type FunctionComponent } from 'preact';
import type { LucideIconData, LucideProps } from 'lucide-preact';

// Lucide's icons, drawn by this small function instead of the library's own renderer, which also
// reads a provider context and merges alias class names (the page uses neither) and weighs over
// 2 kB of the script. The build points every icon module here (vite.config.ts), so the page still
// imports its icons from 'lucide-preact' and gets the same SVG, attributes and classes.

/** True when the props say how assistive technology meets the icon; otherwise it is hidden. */
function speaksForItself(props: object): boolean {
  return Object.keys(props).some(
    (name) => name.startsWith('aria-') || name === 'role' || name === 'title',
  );
}

export default function createLucideIcon(icon: LucideIconData): FunctionComponent<LucideProps> {
  const units = icon.size ?? icon.width ?? 24;
  const names = [icon.name, ...(icon.aliases ?? [])].filter(Boolean).map((n) => `lucide-${n}`);
  const iconClass = ['lucide', ...names].join(' ');
  return ({
    size = 24,
    width = size,
    height = size,
    color = 'currentColor',
    strokeWidth = 2,
    absoluteStrokeWidth = false,
    nonScalingStroke = false,
    class: extra,
    className,
    children,
    ...rest
  }) =>
    h(
      'svg',
      {
        xmlns: 'http://www.w3.org/2000/svg',
        width,
        height,
        viewBox: `0 0 ${units} ${icon.height ?? units}`,
        fill: 'none',
        stroke: color,
        // an absolute width stays the same number of pixels at any size
        'stroke-width': absoluteStrokeWidth
          ? (Number(strokeWidth) * units) / Number(width)
          : strokeWidth,
        'stroke-linecap': 'round',
        'stroke-linejoin': 'round',
        class: [iconClass, extra, className].filter(Boolean).join(' '),
        ...(children || speaksForItself(rest) ? {} : { 'aria-hidden': 'true' }),
        ...rest,
      },
      // a non-scaling stroke keeps its width however the icon is scaled
      icon.node.map(([tag, attributes]) =>
        h(
          tag,
          nonScalingStroke ? { 'vector-effect': 'non-scaling-stroke', ...attributes } : attributes,
        ),
      ),
      children,
    );
}
