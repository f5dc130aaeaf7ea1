import { Settings } from 'lucide-preact';
import type { RefObject } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { ErrorBanner } from '../design/ErrorBanner';
import { DialogHeading } from '../design/DialogHeading';
import { ModalFrame } from '../design/ModalFrame';
import { keepLockSettings, readLockSettings, type KeptSettings } from './hostSettings';
import {
  CLIPBOARD_SECONDS,
  checkLockSettingsForm,
  IDLE_MINUTES,
  lockSettingsForm,
  type LockSettingsForm,
} from './lockSettings';
import { useShell } from './useShell';

export const SETTINGS_DAMAGED_NOTE =
  'The saved settings could not be read, so these are the defaults. Saving replaces them.';
export const SETTINGS_IN_BROWSER_NOTE =
  'In a browser the page keeps these settings, but only the desktop program locks by them.';

const FIELD_CLASS = 'cyber-input w-20 rounded-lg px-2.5 py-1.5 text-center font-mono text-sm';

/** The lock settings: open while the shell says so, read afresh at each opening. */
export function SettingsDialog() {
  const [{ settingsOpen }, store] = useShell();
  if (!settingsOpen) return null;
  return <SettingsCard onClose={() => store.update({ settingsOpen: false })} />;
}

type FlagField = 'onScreenLock' | 'onSuspend' | 'onIdle' | 'onMinimise';
type NumberField = 'idleMinutes' | 'clipboardSeconds';

function SettingsCard({ onClose }: { onClose: () => void }) {
  const [kept, setKept] = useState<KeptSettings | null>(null);
  const [form, setForm] = useState<LockSettingsForm | null>(null);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const firstField = useRef<HTMLInputElement>(null);
  const numberFields = {
    idleMinutes: useRef<HTMLInputElement>(null),
    clipboardSeconds: useRef<HTMLInputElement>(null),
  };
  const open = useRef(true);

  useEffect(() => {
    readLockSettings().then(
      (answer) => {
        if (!open.current) return;
        setKept(answer);
        setForm(lockSettingsForm(answer.settings));
      },
      (failure: Error) => open.current && setError(failure.message),
    );
    return () => {
      open.current = false;
    };
  }, []);

  // the card holds no control while the settings are read, so the frame focused the card itself:
  // the first setting takes the focus once it is there, unless the user moved it meanwhile
  useEffect(() => {
    if (form && document.activeElement?.getAttribute('role') === 'dialog') {
      firstField.current?.focus();
    }
  }, [form !== null]);

  const setFlag = (field: FlagField, value: boolean) =>
    form && setForm({ ...form, [field]: value });
  const setNumber = (field: NumberField, value: string) =>
    form && setForm({ ...form, [field]: value });

  const save = async (event: Event) => {
    event.preventDefault();
    if (!form || busy) return;
    const checked = checkLockSettingsForm(form);
    if ('error' in checked) {
      setError(checked.error);
      numberFields[checked.field].current?.focus();
      return;
    }
    setBusy(true);
    setError('');
    try {
      const answer = await keepLockSettings(checked.settings);
      if (!open.current) return;
      if (answer.problem) {
        setKept(answer);
        setError(answer.problem);
        return;
      }
      onClose();
    } catch (failure) {
      if (open.current) setError((failure as Error).message);
    } finally {
      if (open.current) setBusy(false);
    }
  };

  return (
    <ModalFrame
      overlayId="settings-modal-overlay"
      titleId="settings-dialog-title"
      descriptionId="settings-dialog-message"
      class="animate-modal-in max-w-md p-6"
    >
      <DialogHeading icon={Settings} name="settings" title="Settings">
        When an open vault locks by itself, for every vault of this user on this computer.
      </DialogHeading>

      {kept?.damaged && (
        <p id="settings-damaged" role="status" class="mt-4 text-xs text-warning-text">
          {SETTINGS_DAMAGED_NOTE}
        </p>
      )}
      {kept && !kept.byHost && (
        <p id="settings-in-browser" class="mt-4 text-xs text-text-muted">
          {SETTINGS_IN_BROWSER_NOTE}
        </p>
      )}
      {error && <ErrorBanner id="settings-error" text={error} class="mt-4" />}

      <form class="mt-4 flex flex-col gap-3 text-sm" onSubmit={(event) => void save(event)}>
        {form ? (
          <>
            <Flag
              id="input-lock-screen"
              fieldRef={firstField}
              label="Lock when the screen locks"
              checked={form.onScreenLock}
              onChange={(value) => setFlag('onScreenLock', value)}
            />
            <Flag
              id="input-lock-suspend"
              label="Lock when the computer suspends"
              checked={form.onSuspend}
              onChange={(value) => setFlag('onSuspend', value)}
            />
            <Flag
              id="input-lock-idle"
              label="Lock after a while without use of this window"
              checked={form.onIdle}
              onChange={(value) => setFlag('onIdle', value)}
            />
            <NumberRow
              id="input-idle-minutes"
              fieldRef={numberFields.idleMinutes}
              label={`Minutes without use (${IDLE_MINUTES.least} to ${IDLE_MINUTES.most})`}
              value={form.idleMinutes}
              onInput={(value) => setNumber('idleMinutes', value)}
            />
            <Flag
              id="input-lock-minimise"
              label="Lock when the window is minimised"
              checked={form.onMinimise}
              onChange={(value) => setFlag('onMinimise', value)}
            />
            <NumberRow
              id="input-clipboard-seconds"
              separate
              fieldRef={numberFields.clipboardSeconds}
              label={`Seconds before a copy leaves the clipboard (${CLIPBOARD_SECONDS.least} to ${CLIPBOARD_SECONDS.most})`}
              value={form.clipboardSeconds}
              onInput={(value) => setNumber('clipboardSeconds', value)}
            />
          </>
        ) : (
          !error && (
            <p role="status" class="text-xs text-text-muted">
              Reading the settings...
            </p>
          )
        )}
        {(form || error) && (
          <div class="mt-2 flex gap-2">
            <button
              id="btn-settings-cancel"
              type="button"
              class="btn-outline flex-1 rounded-lg py-2 font-mono text-xs font-semibold"
              onClick={onClose}
            >
              Cancel
            </button>
            <button
              id="btn-settings-save"
              type="submit"
              class="btn-accent glow-btn flex-1 rounded-lg py-2 font-mono text-xs font-bold shadow-glow-btn disabled:cursor-not-allowed disabled:opacity-50"
              disabled={!form || busy}
            >
              {busy ? 'Saving...' : 'Save'}
            </button>
          </div>
        )}
      </form>
    </ModalFrame>
  );
}

interface FlagProps {
  id: string;
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  fieldRef?: RefObject<HTMLInputElement>;
}

function Flag({ id, label, checked, onChange, fieldRef }: FlagProps) {
  return (
    <label for={id} class="flex cursor-pointer items-center gap-2.5 text-text-body">
      <input
        ref={fieldRef}
        id={id}
        type="checkbox"
        class="h-4 w-4 accent-accent"
        checked={checked}
        onChange={(event) => onChange(event.currentTarget.checked)}
      />
      {label}
    </label>
  );
}

interface NumberRowProps {
  id: string;
  label: string;
  value: string;
  onInput: (value: string) => void;
  fieldRef: RefObject<HTMLInputElement>;
  /** a setting of its own rather than the number of the lock above it */
  separate?: boolean;
}

function NumberRow({ id, label, value, onInput, fieldRef, separate = false }: NumberRowProps) {
  return (
    <div
      class={`flex items-center justify-between gap-3 ${separate ? 'mt-1 border-t pt-3' : 'pl-6.5'}`}
    >
      <label for={id} class="text-xs text-text-muted">
        {label}
      </label>
      <input
        ref={fieldRef}
        id={id}
        type="text"
        inputMode="numeric"
        class={FIELD_CLASS}
        value={value}
        onInput={(event) => onInput(event.currentTarget.value)}
      />
    </div>
  );
}
