// What a flow wrote to the activity stream, for the flows' tests.
import { INITIAL_ACTIVITY_LINES, type ShellStore } from '../shell/shellStore';

/** The texts after the time stamps of the lines logged since start, newest first. */
export function logged(store: ShellStore): string[] {
  const lines = store.get().activityStream;
  return lines
    .slice(0, lines.length - INITIAL_ACTIVITY_LINES.length)
    .map((line) => line.replace(/^\[[^\]]*\] /, ''));
}
