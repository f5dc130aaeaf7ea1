import { render } from 'preact';
import { ApplicationShell, preloadParts } from './ApplicationShell';
import { startSteppedMotion } from '../design/steppedMotion';
import { whenLoaded } from '../design/lazyPart';
import { watchWindowActivity } from '../design/windowActivity';
import { tellHost, watchPageCopies } from '../shell/hostMessages';
import { markWritesForSync } from '../sync/writeMarks';
import '../design/theme.css';

watchWindowActivity();
startSteppedMotion();
watchPageCopies();
// before anything can be written: a save to a vault that syncs is marked for its folder first
markWritesForSync();
render(<ApplicationShell />, document.getElementById('root')!);

// Once the launchpad's first frame is drawn (the callback of the next animation frame runs before
// that frame is painted, its timer after), the host's picture of it gives way to the page, and
// the rest of the page is fetched.
requestAnimationFrame(() =>
  setTimeout(() => {
    tellHost('painted');
    whenLoaded(preloadParts, () => {});
  }, 0),
);
