import { Eye, EyeOff, KeyRound, RefreshCw, ScanQrCode, ShieldCheck, Sparkles } from 'lucide-preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { ErrorBanner } from '../design/ErrorBanner';
import { LabelledInput } from '../design/LabelledInput';
import { PercentBar } from '../design/PercentBar';
import { OtpSettingsError, readOtpSettings, writeOtpUri } from '../onetime/otpSettings';
import { writeCredentialPlaintext } from '../shell/credentialPlaintext';
import type { CredentialSubmission } from '../shell/itemSaving';
import type { CredentialForm } from '../shell/shellStore';
import { copyText } from './copyText';
import { CopyButton } from './CopyButton';
import { EditorButtons, ItemModalFrame, ModalHeading } from './ItemModalFrame';
import { OneTimeCodePanel } from './OneTimeCodePanel';
import { carriesFiles, clipboardPicture, pictureOf, readOtpPicture } from './otpPicture';
import {
  DEFAULT_PASSWORD_LENGTH,
  generatePassword,
  MAX_PASSWORD_LENGTH,
  MIN_PASSWORD_LENGTH,
} from './passwordGenerator';
import { PILL_SCORE, rateStrength } from './passwordStrength';

export const CREDENTIAL_LABEL_REQUIRED = 'A unique credential designation label is required.';
export const CREDENTIAL_USERNAME_REQUIRED = 'Username or account email identifier is required.';
export const CREDENTIAL_PASSWORD_REQUIRED = 'A password value is required.';

const COPIED_FOR_MS = 1500;
/** The host's drop delivery hands the page no larger file (the reader refuses one unread). */
const PICTURE_SIZE_LIMIT_BYTES = 20 * 1024 * 1024;

interface CredentialEditorProps {
  isOpen: boolean;
  initialValue: CredentialForm | null;
  isReadOnly?: boolean;
  onSave: (submission: CredentialSubmission) => void;
  onClose: () => void;
}

export interface GeneratorSettings {
  length: number;
  includeNumbers: boolean;
  includeSymbols: boolean;
}

/**
 * Stays mounted for the page's life, so the generator's settings outlive every closing and lock;
 * the card with the typed texts exists only while the editor is open.
 */
export function CredentialEditor({ isOpen, ...card }: CredentialEditorProps) {
  const [generator, setGenerator] = useState<GeneratorSettings>({
    length: DEFAULT_PASSWORD_LENGTH,
    includeNumbers: true,
    includeSymbols: true,
  });
  if (!isOpen) return null;
  return <CredentialCard {...card} generator={generator} onGeneratorChange={setGenerator} />;
}

interface CredentialCardProps extends Omit<CredentialEditorProps, 'isOpen'> {
  generator: GeneratorSettings;
  onGeneratorChange: (settings: GeneratorSettings) => void;
}

type CopiedField = 'username' | 'password' | null;

function loadedFields(initialValue: CredentialForm | null): CredentialForm {
  return {
    title: initialValue?.title || '',
    username: initialValue?.username || '',
    password: initialValue?.password || '',
    notes: initialValue?.notes || '',
    otp: initialValue?.otp || '',
  };
}

/**
 * The address to store for what the one-time-code field holds: none for an empty field, the
 * checked address in the vault's one form otherwise. Throws the reason a text makes no codes.
 */
function storedOtp(text: string | undefined): string {
  if (!text?.trim()) return '';
  try {
    return writeOtpUri(readOtpSettings(text));
  } catch (failure) {
    if (failure instanceof OtpSettingsError) {
      throw new OtpSettingsError(`One-time code: ${failure.message}`);
    }
    throw failure;
  }
}

function CredentialCard(props: CredentialCardProps) {
  const { initialValue, isReadOnly = false, onSave, onClose } = props;
  const [fields, setFields] = useState(() => loadedFields(initialValue));
  const [passwordShown, setPasswordShown] = useState(false);
  const [copied, setCopied] = useState<CopiedField>(null);
  const [error, setError] = useState('');

  // a new value while open (another item opened meanwhile) loads afresh, as an opening does
  const loadedFrom = useRef(initialValue);
  useEffect(() => {
    if (loadedFrom.current === initialValue) return;
    loadedFrom.current = initialValue;
    setFields(loadedFields(initialValue));
    setPasswordShown(false);
    setCopied(null);
    setError('');
  }, [initialValue]);

  const set = (field: keyof CredentialForm) => (value: string) =>
    setFields((current) => ({ ...current, [field]: value }));

  const copy = (field: 'username' | 'password') => {
    copyText(fields[field]);
    setCopied(field);
    // each copy's own timer, never cancelled: two quick copies clear 1.5 s after the first
    setTimeout(() => setCopied(null), COPIED_FOR_MS);
  };

  const save = () => {
    const title = fields.title.trim();
    if (!title) return setError(CREDENTIAL_LABEL_REQUIRED);
    if (!fields.username.trim()) return setError(CREDENTIAL_USERNAME_REQUIRED);
    if (!fields.password) return setError(CREDENTIAL_PASSWORD_REQUIRED);
    let otp: string;
    try {
      otp = storedOtp(fields.otp);
    } catch (failure) {
      return setError(failure instanceof Error ? failure.message : String(failure));
    }
    onSave({ title, data: writeCredentialPlaintext({ ...fields, otp }) });
  };

  const rating = rateStrength(fields.password);
  const title = isReadOnly
    ? 'Decrypted Credentials'
    : initialValue
      ? 'Modify Secure Credentials'
      : 'Create Secure Credentials';

  return (
    <ItemModalFrame
      overlayId="credential-modal-overlay"
      overlayClass="overflow-y-auto py-8"
      cardClass="max-w-lg animate-modal-in"
      titleId="credential-editor-title"
      header={
        <>
          <ModalHeading
            titleId="credential-editor-title"
            icon={<KeyRound size={18} aria-hidden="true" />}
            title={title}
            subtitle={isReadOnly ? 'READ-ONLY SAFE VIEW' : 'AES-256 SECTOR WRITE'}
          />
          {rating.score >= PILL_SCORE && (
            <span class="pill hidden shrink-0 sm:inline-flex">
              <ShieldCheck size={10} aria-hidden="true" />
              Encrypted Lock
            </span>
          )}
        </>
      }
      footer={
        <EditorButtons
          name="credential"
          closeLabel="Cancel"
          onClose={onClose}
          onSave={isReadOnly ? undefined : save}
        />
      }
    >
      <div class="flex max-h-[60vh] flex-col gap-4 overflow-y-auto p-6">
        {error && <ErrorBanner text={error} class="pulse-frame" />}

        <LabelledInput
          id="input-credential-title"
          label="Account Designation Label"
          type="text"
          class="cyber-input w-full px-3.5 py-2.5 text-sm"
          autoComplete="off"
          placeholder="e.g. ProtonMail Private, Bank Portal, AWS Console"
          disabled={isReadOnly}
          value={fields.title}
          onInput={set('title')}
        />

        <div>
          <label class="field-label" for="input-credential-username">
            Username / Identifier Email
          </label>
          <div class="relative">
            <input
              id="input-credential-username"
              type="text"
              class="cyber-input w-full py-2.5 pr-11 pl-3.5 font-mono text-sm"
              placeholder="e.g. operator@example.org"
              autoComplete="off"
              spellcheck={false}
              disabled={isReadOnly}
              value={fields.username}
              onInput={(event) => set('username')(event.currentTarget.value)}
            />
            <div class="absolute inset-y-0 right-2 flex items-center">
              <CopyButton
                id="btn-copy-username"
                title="Copy username to clipboard"
                copied={copied === 'username'}
                onCopy={() => copy('username')}
              />
            </div>
          </div>
        </div>

        <div>
          <label class="field-label" for="input-credential-password">
            Secret Password / Passphrase
          </label>
          <div class="relative">
            <input
              id="input-credential-password"
              {...(passwordShown ? { type: 'text' as const } : { type: 'password' as const })}
              class="cyber-input w-full py-2.5 pr-20 pl-3.5 font-mono text-sm tracking-wide"
              placeholder="Password value"
              autoComplete="off"
              spellcheck={false}
              disabled={isReadOnly}
              value={fields.password}
              onInput={(event) => set('password')(event.currentTarget.value)}
            />
            <div class="absolute inset-y-0 right-2 flex items-center gap-0.5">
              <button
                id="btn-toggle-password-view"
                type="button"
                title={passwordShown ? 'Hide password' : 'Show password'}
                aria-label={passwordShown ? 'Hide password' : 'Show password'}
                class="transition-ui rounded p-1.5 text-text-muted hover:text-accent"
                onClick={() => setPasswordShown((shown) => !shown)}
              >
                {passwordShown ? (
                  <EyeOff size={15} aria-hidden="true" />
                ) : (
                  <Eye size={15} aria-hidden="true" />
                )}
              </button>
              <CopyButton
                id="btn-copy-password"
                title="Copy password to clipboard"
                copied={copied === 'password'}
                onCopy={() => copy('password')}
              />
            </div>
          </div>
          {fields.password && <StrengthMeter password={fields.password} />}
        </div>

        {!isReadOnly && (
          <GeneratorPanel
            settings={props.generator}
            onChange={props.onGeneratorChange}
            onGenerate={() =>
              set('password')(
                generatePassword(
                  props.generator.length,
                  props.generator.includeNumbers,
                  props.generator.includeSymbols,
                ),
              )
            }
          />
        )}

        {isReadOnly ? (
          fields.otp && <OneTimeCodePanel address={fields.otp} />
        ) : (
          <OtpField
            value={fields.otp ?? ''}
            onInput={set('otp')}
            onPicture={(address) => {
              set('otp')(address);
              setError('');
            }}
            onRefusal={setError}
          />
        )}

        <div>
          <label class="field-label" for="input-credential-notes">
            Additional Metadata / Recovery Keys
          </label>
          <textarea
            id="input-credential-notes"
            rows={3}
            class="cyber-input w-full resize-none px-3.5 py-2.5 text-sm"
            placeholder="e.g. backup codes, security questions, notes..."
            disabled={isReadOnly}
            value={fields.notes}
            onInput={(event) => set('notes')(event.currentTarget.value)}
          />
        </div>
      </div>
    </ItemModalFrame>
  );
}

interface OtpFieldProps {
  value: string;
  onInput: (value: string) => void;
  /** the address read from a picture's QR code */
  onPicture: (address: string) => void;
  /** why a picture gave no address */
  onRefusal: (message: string) => void;
}

/**
 * The one-time-code field: typed or pasted text, or the address of the QR code in a picture that
 * is picked, dropped on the field or pasted into it. The picture is read and let go; only the
 * address is kept, as if typed.
 */
function OtpField({ value, onInput, onPicture, onRefusal }: OtpFieldProps) {
  const [reading, setReading] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const picker = useRef<HTMLInputElement>(null);

  const read = async (file: Blob | null) => {
    if (!file) return;
    setReading(true);
    try {
      onPicture(await readOtpPicture(file));
    } catch (failure) {
      onRefusal(failure instanceof Error ? failure.message : String(failure));
    } finally {
      setReading(false);
    }
  };
  const readClipboard = async () => {
    try {
      await read(await clipboardPicture());
    } catch (failure) {
      onRefusal(failure instanceof Error ? failure.message : String(failure));
    }
  };
  const take = (transfer: DataTransfer | null) => {
    try {
      return pictureOf(transfer);
    } catch (failure) {
      onRefusal(failure instanceof Error ? failure.message : String(failure));
      return null;
    }
  };

  return (
    <div
      // the host's drop delivery reads no file larger than the reader takes
      data-file-size-limit={PICTURE_SIZE_LIMIT_BYTES}
      onDragOver={(event) => {
        if (!carriesFiles(event.dataTransfer)) return;
        event.preventDefault();
        setDragOver(true);
      }}
      onDragLeave={() => setDragOver(false)}
      onDrop={(event) => {
        if (!carriesFiles(event.dataTransfer)) return;
        // the web view must neither open nor show the file
        event.preventDefault();
        setDragOver(false);
        void read(take(event.dataTransfer));
      }}
    >
      <label class="field-label" for="input-credential-otp">
        One-time code
      </label>
      <input
        id="input-credential-otp"
        type="text"
        class={`cyber-input w-full px-3.5 py-2.5 font-mono text-sm ${dragOver ? 'border-accent' : ''}`}
        placeholder="otpauth://totp/… or Base32 secret"
        autoComplete="off"
        spellcheck={false}
        value={value}
        onInput={(event) => onInput(event.currentTarget.value)}
        onPaste={(event) => {
          // a pasted picture is read for its code; pasted text goes into the field as typed
          const transfer = event.clipboardData;
          if (transfer?.files.length) {
            event.preventDefault();
            void read(take(transfer));
          } else if (transfer?.types.length === 0) {
            // nothing the engine would paste: a picture it did not hand over, or nothing at all
            void readClipboard();
          }
        }}
      />
      <div class="mt-1.5 flex items-center justify-between gap-3 font-mono text-2xs text-text-muted">
        <button
          id="btn-credential-otp-picture"
          type="button"
          class="transition-ui flex items-center gap-1 text-accent hover:text-accent-light disabled:opacity-60"
          disabled={reading}
          onClick={() => picker.current?.click()}
        >
          <ScanQrCode size={12} aria-hidden="true" />
          {reading ? 'Reading the picture…' : 'Read QR from a picture…'}
        </button>
        <span class="hidden sm:inline">or drop or paste a PNG or JPEG here</span>
      </div>
      <input
        id="input-credential-otp-picture"
        ref={picker}
        type="file"
        accept="image/png,image/jpeg"
        class="hidden"
        aria-label="Picture of a QR code"
        onChange={(event) => {
          const input = event.currentTarget;
          const file = input.files?.[0] ?? null;
          // the same picture picked again is read again, and the input holds nothing of it
          input.value = '';
          void read(file);
        }}
      />
    </div>
  );
}

function StrengthMeter({ password }: { password: string }) {
  const rating = rateStrength(password);
  // the fill grows from nothing when the meter appears, then follows each new rating
  const [grown, setGrown] = useState(false);
  useEffect(() => {
    const frame = requestAnimationFrame(() => setGrown(true));
    return () => cancelAnimationFrame(frame);
  }, []);

  return (
    <div class="mt-2.5" data-score={rating.score}>
      <div class="flex items-center justify-between font-mono text-2xs">
        <span class="text-text-muted">Security Strength:</span>
        <span class={`font-bold ${rating.labelClass}`}>{rating.label}</span>
      </div>
      <PercentBar
        percent={grown ? rating.width : 0}
        trackClass="mt-1.5 h-1 w-full border border-line bg-inset"
        fillClass={`transition-bar ${rating.barClass}`}
      />
    </div>
  );
}

interface GeneratorPanelProps {
  settings: GeneratorSettings;
  onChange: (settings: GeneratorSettings) => void;
  onGenerate: () => void;
}

function GeneratorPanel({ settings, onChange, onGenerate }: GeneratorPanelProps) {
  return (
    <div class="rounded-lg border border-line bg-inset p-3.5">
      <div class="flex items-center justify-between gap-3">
        <span class="flex items-center gap-1.5 font-mono text-2xs font-bold tracking-wider text-accent uppercase">
          <Sparkles size={12} aria-hidden="true" />
          Entropy Engine: Local Generator
        </span>
        <button
          type="button"
          class="transition-ui flex items-center gap-1 font-mono text-2xs text-accent hover:text-accent-light"
          onClick={onGenerate}
        >
          <RefreshCw size={11} class="spin-slow" aria-hidden="true" />
          Generate
        </button>
      </div>
      <div class="mt-3 grid grid-cols-1 gap-3 sm:grid-cols-2">
        <div>
          <label class="field-label" for="slider-pass-length">
            Length: {settings.length} chars
          </label>
          <input
            id="slider-pass-length"
            type="range"
            min={MIN_PASSWORD_LENGTH}
            max={MAX_PASSWORD_LENGTH}
            step={1}
            class="w-full accent-accent"
            value={settings.length}
            onInput={(event) =>
              onChange({ ...settings, length: Number(event.currentTarget.value) })
            }
          />
        </div>
        <div class="flex flex-col justify-center gap-1.5 font-mono text-2xs text-text-secondary">
          <label class="flex cursor-pointer items-center gap-2">
            <input
              type="checkbox"
              class="accent-accent"
              checked={settings.includeNumbers}
              onChange={(event) =>
                onChange({ ...settings, includeNumbers: event.currentTarget.checked })
              }
            />
            Numbers (0-9)
          </label>
          <label class="flex cursor-pointer items-center gap-2">
            <input
              type="checkbox"
              class="accent-accent"
              checked={settings.includeSymbols}
              onChange={(event) =>
                onChange({ ...settings, includeSymbols: event.currentTarget.checked })
              }
            />
            {'Special Symbols (!@#$)'}
          </label>
        </div>
      </div>
    </div>
  );
}
