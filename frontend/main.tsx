import { render } from 'preact';
import { ApplicationShell } from './shell/ApplicationShell';
import './design/theme.css';

render(<ApplicationShell />, document.getElementById('root')!);
