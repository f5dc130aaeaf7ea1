import { CircleQuestionMark } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import type { ListedItem } from '../storage/records';
import { ItemCard, type ItemCardActions } from './ItemCard';

/** Cards drawn each time the user scrolls towards the end of those drawn. */
export const MORE_CARDS = 48;

/** A row of cards with the gap below it, about. */
const CARD_ROW_PX = 160;

/** The grid's columns at a window width (its classes: one, then 2 at sm, 3 at lg, 4 at xl). */
function gridColumns(windowWidth: number): number {
  if (windowWidth >= 1280) return 4;
  if (windowWidth >= 1024) return 3;
  return windowWidth >= 640 ? 2 : 1;
}

/**
 * Cards drawn at first: two window heights of them, so that the end of those drawn lies a screen
 * below the visible part even when the list starts at the top of its pane, and more are drawn
 * only as the user scrolls. Opening a large vault then costs the cards a window can show, not
 * more (every card drawn is styled and laid out before the first frame).
 */
export function firstCardCount(windowWidth: number, windowHeight: number): number {
  return gridColumns(windowWidth) * Math.max(1, Math.ceil((2 * windowHeight) / CARD_ROW_PX));
}

const firstCards = () => firstCardCount(globalThis.innerWidth ?? 0, globalThis.innerHeight ?? 0);

interface ItemListProps {
  visibleItems: readonly ListedItem[];
  /** Changes whenever search, filter or sort change: the list then starts again from its top. */
  queryKey: string;
  actions: ItemCardActions;
}

export function ItemList({ visibleItems, queryKey, actions }: ItemListProps) {
  const [drawn, setDrawn] = useState(firstCards);
  const [drawnFor, setDrawnFor] = useState(queryKey);
  if (drawnFor !== queryKey) {
    setDrawnFor(queryKey);
    setDrawn(firstCards());
  }
  // without a way to notice scrolling (an engine without IntersectionObserver) everything is drawn
  const shown = !canDeferCards() ? Infinity : drawnFor === queryKey ? drawn : firstCards();
  const hasMore = visibleItems.length > shown;

  return (
    <section aria-labelledby="item-list-title" class="flex flex-col gap-4">
      <h2
        id="item-list-title"
        class="font-mono text-2xs font-bold tracking-widest text-text-muted uppercase"
      >
        SECURE MOUNTED DIRECTORIES ({visibleItems.length})
      </h2>
      {visibleItems.length === 0 ? (
        <div class="rounded-xl border bg-panel/60 py-16 text-center">
          <CircleQuestionMark size={36} class="mx-auto mb-3 text-line" aria-hidden="true" />
          <p class="font-mono text-sm text-text-muted">
            No encrypted sector blocks match your selection.
          </p>
        </div>
      ) : (
        <div class="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4">
          {visibleItems.slice(0, shown).map((item) => (
            <ItemCard key={item.id} item={item} actions={actions} />
          ))}
        </div>
      )}
      {hasMore && <MoreCardsSentinel onReached={() => setDrawn(shown + MORE_CARDS)} />}
    </section>
  );
}

function canDeferCards(): boolean {
  return typeof IntersectionObserver !== 'undefined';
}

/**
 * An empty line after the last drawn card. When it comes within a screen of the visible part of
 * the scrolling pane, the next cards are drawn, so every item stays reachable by scrolling while a
 * large vault costs only the cards on screen.
 */
function MoreCardsSentinel({ onReached }: { onReached: () => void }) {
  const line = useRef<HTMLDivElement>(null);
  const reached = useRef(onReached);
  reached.current = onReached;
  useEffect(() => {
    const element = line.current;
    if (!element) return;
    const pane = element.closest<HTMLElement>('[data-scroll-pane]');
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) reached.current();
      },
      { root: pane, rootMargin: '100% 0px' },
    );
    observer.observe(element);
    return () => observer.disconnect();
  });
  return <div ref={line} aria-hidden="true" class="h-px" />;
}
