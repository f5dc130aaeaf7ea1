import { render } from 'preact';
import { ApplicationShell, preloadParts } from './ApplicationShell';
import { startSteppedMotion } from '../design/steppedMotion';
import { whenLoaded } from '../design/lazyPart';
import { watchWindowActivity } from '../design/windowActivity';
import { watchPageCopies } from '../shell/hostMessages';
import { markWritesForSync } from '../sync/writeMarks';
import '../design/theme.css';

watchWindowActivity();
startSteppedMotion();
watchPageCopies();
// before anything can be written: a save to a vault that syncs is marked for its folder first
markWritesForSync();
render(<ApplicationShell />, document.getElementById('root')!);

// The rest of the page is fetched once the launchpad's first frame is drawn: the callback of the
// next animation frame runs before that frame is painted, its timer after.
requestAnimationFrame(() => setTimeout(() => whenLoaded(preloadParts, () => {}), 0));
