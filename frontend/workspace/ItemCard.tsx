import { Trash2 } from 'lucide-preact';
import { Component } from 'preact';
import { ShownName } from '../design/ShownName';
import { shownDate } from '../design/shownDate';
import { visibleName } from '../design/visibleName';
import type { ListedItem } from '../storage/records';
import { chooseCardIcon } from './cardIcon';
import { CARD_ICONS } from './categoryIcons';

export interface ItemCardActions {
  onOpen: (item: ListedItem) => void;
  /** The press on "Decrypt & Open", before its click: the opening may start then. */
  onOpenPressed: (item: ListedItem) => void;
  /** The press left the button or was taken back: no click will follow it. */
  onOpenPressDropped: () => void;
  onEdit: (item: ListedItem) => void;
  onDelete: (id: string) => void;
}

// Wide layout: the actions keep their place but stay transparent until the pointer is over the
// card (or the keyboard is inside it); where nothing can hover they always show.
const ACTIONS_LOOK =
  'md:[@media(hover:hover)]:opacity-0 md:[@media(hover:hover)]:group-hover:opacity-100 md:group-focus-within:opacity-100';

interface ItemCardProps {
  item: ListedItem;
  actions: ItemCardActions;
}

function ItemCardView({ item, actions }: ItemCardProps) {
  const Icon = CARD_ICONS[chooseCardIcon(item)];
  return (
    <article class="group flex flex-col rounded-xl border bg-panel p-4 transition-ui hover:border-accent/40 hover:shadow-glow-card">
      <div class="flex items-center gap-3">
        <div class="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-line">
          <Icon size={17} class="text-accent" aria-hidden="true" />
        </div>
        <div class="min-w-0 flex-1">
          <h3
            class="truncate font-display text-sm font-bold text-text-bright transition-ui group-hover:text-accent"
            title={visibleName(item.name)}
          >
            <ShownName name={item.name} />
          </h3>
          <p class="font-mono text-3xs tracking-wider text-text-muted uppercase">{item.category}</p>
        </div>
      </div>
      <div class="mt-3 flex flex-wrap items-center justify-between gap-2 border-t pt-3">
        <span class="font-mono text-2xs text-text-muted">{shownDate(item.createdAt)}</span>
        <div class={`flex items-center gap-1.5 transition-ui ${ACTIONS_LOOK}`}>
          <button
            id={`btn-open-item-${item.id}`}
            type="button"
            class="btn-accent-tint rounded px-2 py-1 text-2xs active:scale-95"
            onClick={() => actions.onOpen(item)}
            onPointerDown={(event) => {
              if (event.button === 0) actions.onOpenPressed(item);
            }}
            onPointerLeave={actions.onOpenPressDropped}
            onPointerCancel={actions.onOpenPressDropped}
          >
            Decrypt &amp; Open
          </button>
          <button
            id={`btn-edit-item-${item.id}`}
            type="button"
            title="Edit properties"
            class="rounded bg-line px-2 py-1 font-mono text-2xs text-text-body transition-ui hover:bg-line/80 hover:text-white active:scale-95"
            onClick={() => actions.onEdit(item)}
          >
            Edit
          </button>
          <button
            id={`btn-delete-item-${item.id}`}
            type="button"
            title="Shred block"
            aria-label={`Shred block ${visibleName(item.name)}`}
            class="rounded p-1 text-danger transition-ui hover:bg-danger-deep/20 active:scale-95"
            onClick={() => actions.onDelete(item.id)}
          >
            <Trash2 size={14} aria-hidden="true" />
          </button>
        </div>
      </div>
    </article>
  );
}

/**
 * Cards redraw only when their own item (or the actions) change, not on every keystroke. (A class
 * of Preact's core does it; the compatibility layer's `memo` would add its whole module to the
 * page.)
 */
export class ItemCard extends Component<ItemCardProps> {
  shouldComponentUpdate(next: ItemCardProps): boolean {
    return next.item !== this.props.item || next.actions !== this.props.actions;
  }

  render() {
    return <ItemCardView {...this.props} />;
  }
}
