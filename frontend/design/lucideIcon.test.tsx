import { render } from '@testing-library/preact';
import {
  createLucideIcon as libraryRenderer,
  type LucideIconData,
  type LucideProps,
} from 'lucide-preact';
import { describe, expect, it } from 'vitest';
import createLucideIcon from './lucideIcon';

const ICON: LucideIconData = {
  name: 'test-lock',
  size: 24,
  node: [
    ['rect', { width: '18', height: '11', x: '3', y: '11', rx: '2' }],
    ['path', { d: 'M7 11V7a5 5 0 0 1 10 0v4' }],
  ],
};

/** An element as tag, attributes in name order and children, so attribute order does not count. */
function shapeOf(element: Element): unknown {
  return {
    tag: element.tagName.toLowerCase(),
    attributes: [...element.attributes].map((a) => [a.name, a.value]).sort(),
    children: [...element.children].map(shapeOf),
  };
}

function drawn(Icon: ReturnType<typeof createLucideIcon>, props: LucideProps): unknown {
  const { container, unmount } = render(<Icon {...props} />);
  const svg = container.firstElementChild!;
  const shape = shapeOf(svg);
  unmount();
  return shape;
}

describe('the page icon renderer', () => {
  const ours = createLucideIcon(ICON);
  const library = libraryRenderer(ICON);

  it.each<[string, LucideProps]>([
    ['no props', {}],
    ['a size and classes', { size: 16, class: 'text-accent shrink-0' }],
    ['class and className', { class: 'a', className: 'b' }],
    ['an explicit aria-hidden', { size: 14, 'aria-hidden': 'true' }],
    ['a label, which keeps it visible to assistive technology', { 'aria-label': 'Locked' }],
    ['a colour and a stroke width', { color: '#efc07b', strokeWidth: 1.5 }],
    ['an absolute stroke width at 48 px', { size: 48, absoluteStrokeWidth: true }],
    ['a non-scaling stroke', { nonScalingStroke: true }],
    ['width and height of their own', { width: 20, height: 10 }],
  ])('draws the same SVG as the library with %s', (_, props) => {
    expect(drawn(ours, props)).toEqual(drawn(library, props));
  });

  it('names the icon in its classes and hides it from assistive technology by default', () => {
    const { container } = render(createLucideIcon(ICON)({ size: 16 }) as never);
    const svg = container.querySelector('svg')!;
    expect(svg.getAttribute('class')).toBe('lucide lucide-test-lock');
    expect(svg.getAttribute('aria-hidden')).toBe('true');
    expect(svg.getAttribute('width')).toBe('16');
    expect(svg.querySelectorAll('rect, path')).toHaveLength(2);
  });
});
