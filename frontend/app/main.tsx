import { render } from 'preact';
import { ApplicationShell } from './ApplicationShell';
import '../design/theme.css';

render(<ApplicationShell />, document.getElementById('root')!);
