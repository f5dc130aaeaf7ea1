import { render } from 'preact';
import { ApplicationShell } from './ApplicationShell';
import { watchWindowActivity } from '../design/windowActivity';
import '../design/theme.css';

watchWindowActivity();
render(<ApplicationShell />, document.getElementById('root')!);
