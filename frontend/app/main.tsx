import { render } from 'preact';
import { ApplicationShell } from './ApplicationShell';
import { startSteppedMotion } from '../design/steppedMotion';
import { watchWindowActivity } from '../design/windowActivity';
import { watchPageCopies } from '../shell/hostMessages';
import '../design/theme.css';

watchWindowActivity();
startSteppedMotion();
watchPageCopies();
render(<ApplicationShell />, document.getElementById('root')!);
