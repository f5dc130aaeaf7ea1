import { render } from 'preact';
import { ApplicationShell } from './ApplicationShell';
import { watchWindowActivity } from '../design/windowActivity';
import { watchPageCopies } from '../shell/hostMessages';
import '../design/theme.css';

watchWindowActivity();
watchPageCopies();
render(<ApplicationShell />, document.getElementById('root')!);
