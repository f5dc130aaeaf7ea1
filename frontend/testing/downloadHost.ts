// A stand-in for the desktop host's side of downloads: it answers the page's question whether
// downloads are reported, records each link the page clicks, and reports outcomes when told.
import { vi } from 'vitest';

export interface DownloadHostStandIn {
  /** the URL and file name of every link clicked, in order */
  clicked: Array<{ url: string; fileName: string }>;
  report(url: string, state: 'finished' | 'failed', fileName: string, reason?: string): void;
  stop(): void;
}

export function standInDownloadHost(target: Document = document): DownloadHostStandIn {
  const answer = (event: Event) => event.preventDefault();
  target.addEventListener('tavrin-host-downloads', answer);
  const clicked: DownloadHostStandIn['clicked'] = [];
  const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (
    this: HTMLAnchorElement,
  ) {
    clicked.push({ url: this.href, fileName: this.download });
  });
  return {
    clicked,
    report(url, state, fileName, reason = '') {
      const detail = JSON.stringify({ url, state, fileName, reason });
      target.dispatchEvent(new CustomEvent('tavrin-host-download', { detail }));
    },
    stop() {
      target.removeEventListener('tavrin-host-downloads', answer);
      click.mockRestore();
    },
  };
}
