import { ShieldAlert } from 'lucide-preact';

interface ErrorBannerProps {
  text: string;
  /** 16 on the creation screen, 14 in the dialogs and editors */
  iconSize?: number;
  /** spacing, fill strength or pulse of the place that shows it (e.g. "mb-5 p-3.5 pulse-frame") */
  class?: string;
  id?: string;
}

/** A validation failure shown inside its screen or modal: a danger shield, then the message. */
export function ErrorBanner({ text, iconSize = 14, class: extra, id }: ErrorBannerProps) {
  return (
    <div id={id} role="alert" class={extra ? `error-banner ${extra}` : 'error-banner'}>
      {/* a 16 px line box: the icon sits on the first line of a message that wraps */}
      <ShieldAlert
        size={iconSize}
        aria-hidden="true"
        style={{ marginTop: Math.max(0, (16 - iconSize) / 2) }}
      />
      <span class="min-w-0 break-words">{text}</span>
    </div>
  );
}
