import {
  Check,
  CircleQuestionMark,
  FileDown,
  FileText,
  Image as ImageIcon,
  Video,
} from 'lucide-preact';
import { useEffect, useLayoutEffect, useState } from 'preact/hooks';
import { saveDownloadFromUrl, type UnwrittenDownload } from '../design/download';
import { GENERIC_MIME_TYPE } from '../design/fileTypes';
import { ShownName } from '../design/ShownName';
import { visibleName } from '../design/visibleName';
import { effectiveMimeType, isImageLike, isTextual, isVideoLike, textPreview } from './fileContent';
import { formatSize } from '../shell/sizeText';
import { ItemModalFrame } from './ItemModalFrame';

const EXPORTED_FOR_MS = 2000;
const EXPORT_LABEL = 'Export Unlocked Copy';

interface FileViewerProps {
  isOpen: boolean;
  fileName: string;
  category: string;
  mimeType: string;
  decryptedBuffer: ArrayBuffer | null;
  size: number;
  onClose: () => void;
  /** A decrypted copy that could not be written in the Download folder, or not known to be. */
  onExportFailed: (outcome: UnwrittenDownload) => void;
}

/**
 * Decrypted content is only ever shown: a picture through an image element, a video through the
 * player, text as text. Nothing decrypted is navigated to or framed, so an SVG or HTML file with a
 * script runs nothing; the export is a download, never a page.
 */
export function FileViewer(props: FileViewerProps) {
  const { isOpen, fileName, category, decryptedBuffer } = props;
  const mimeType = props.mimeType || GENERIC_MIME_TYPE;
  const effectiveType = effectiveMimeType(mimeType, category, fileName);
  const content = usePreparedContent(isOpen ? decryptedBuffer : null, effectiveType, fileName);
  const [exported, setExported] = useState(false);
  const [videoFailed, setVideoFailed] = useState(false);

  // every preparation starts without the export's check mark and without a playback error
  useEffect(() => {
    setExported(false);
    setVideoFailed(false);
  }, [content]);

  if (!isOpen) return null;

  const imageLike = isImageLike(effectiveType, category, fileName);
  const videoLike = isVideoLike(effectiveType, category, fileName);

  // the check mark says the file is written, so it waits for the host's word
  const exportCopy = async () => {
    if (!content) return;
    const outcome = await saveDownloadFromUrl(content.url, fileName);
    if (outcome.kind !== 'finished') {
      props.onExportFailed(outcome);
      return;
    }
    setExported(true);
    // not cancelled by a later export or by closing: the label returns 2 s after the first
    setTimeout(() => setExported(false), EXPORTED_FOR_MS);
  };

  const HeaderIcon = imageLike ? ImageIcon : videoLike ? Video : FileText;

  return (
    <ItemModalFrame
      overlayId="file-preview-modal-overlay"
      overlayClass="overflow-hidden"
      cardClass="max-h-full max-w-2xl"
      titleId="file-viewer-title"
      header={
        <>
          <div class="flex min-w-0 items-center gap-2.5">
            <HeaderIcon size={18} class="shrink-0 text-accent" aria-hidden="true" />
            <h3
              id="file-viewer-title"
              class="max-w-md truncate font-display text-base font-bold text-text-bright"
              title={visibleName(fileName)}
            >
              <ShownName name={fileName} />
            </h3>
          </div>
          <span class="shrink-0 rounded border border-accent/25 bg-line px-2 py-0.5 font-mono text-2xs text-accent">
            {formatSize(props.size)}
          </span>
        </>
      }
      footer={
        <>
          <p class="w-full min-w-0 truncate font-mono text-2xs text-text-muted sm:mr-auto sm:w-auto">
            Mime-Type: <span class="text-text-secondary">{props.mimeType}</span>
          </p>
          <button
            id="btn-preview-close"
            type="button"
            class="btn-outline shrink-0 rounded-lg px-4 py-2 text-xs"
            onClick={props.onClose}
          >
            Close
          </button>
          {content && (
            <button
              id="btn-preview-export"
              type="button"
              class="btn-accent glow-btn shrink-0 rounded-lg px-4 py-2 text-xs"
              onClick={exportCopy}
            >
              {exported ? (
                <>
                  <Check size={14} aria-hidden="true" />
                  Unlocked Export Complete!
                </>
              ) : (
                <>
                  <FileDown size={14} aria-hidden="true" />
                  {EXPORT_LABEL}
                </>
              )}
            </button>
          )}
        </>
      }
    >
      <div class="flex max-h-[55vh] min-h-[300px] flex-col items-center justify-center gap-4 overflow-y-auto bg-inset p-6">
        {!content && (
          // only the dot pulses: the text stays at full strength, where it keeps its contrast
          <div class="flex flex-col items-center gap-3">
            <span class="h-2 w-2 pulse-soft rounded-full bg-accent" />
            <p class="font-mono text-xs tracking-wider text-accent">
              DECRYPTING MEMORY SEGMENTS...
            </p>
          </div>
        )}
        {content && imageLike && (
          <img
            id="img-decrypted-preview"
            src={content.url}
            alt={visibleName(fileName)}
            class="max-h-[45vh] max-w-full object-contain"
          />
        )}
        {content && videoLike && (
          <>
            <video
              id="video-decrypted-preview"
              src={content.url}
              controls
              class="max-h-[40vh] w-full"
              onError={() => setVideoFailed(true)}
            />
            {videoFailed && <CodecWarning />}
          </>
        )}
        {content?.text !== undefined && (
          <pre class="max-h-[45vh] w-full overflow-y-auto rounded-lg border border-line bg-page p-4 font-mono text-xs break-words whitespace-pre-wrap text-text-body select-text">
            {content.text}
          </pre>
        )}
        {content && !imageLike && !videoLike && content.text === undefined && <Unavailable />}
      </div>
    </ItemModalFrame>
  );
}

interface PreparedContent {
  url: string;
  text?: string;
}

/**
 * One object URL for the bytes of the current opening, made again whenever the bytes, the type
 * or the name change, and revoked before the next one and when the bytes go: at most one exists,
 * and none while the viewer is closed. It is made before the bytes' first drawing, so the frame
 * that shows the viewer with them shows their preview and export too.
 */
function usePreparedContent(
  bytes: ArrayBuffer | null,
  effectiveType: string,
  fileName: string,
): PreparedContent | null {
  const [content, setContent] = useState<PreparedContent | null>(null);
  useLayoutEffect(() => {
    if (!bytes) {
      setContent(null);
      return;
    }
    const url = URL.createObjectURL(new Blob([bytes], { type: effectiveType }));
    const text = isTextual(effectiveType, fileName)
      ? textPreview(new Uint8Array(bytes))
      : undefined;
    setContent({ url, text });
    return () => {
      URL.revokeObjectURL(url);
      setContent(null);
    };
  }, [bytes, effectiveType, fileName]);
  return content;
}

function CodecWarning() {
  return (
    <div class="w-full rounded-lg border border-warning/20 bg-warning/5 p-3 font-mono text-2xs leading-relaxed text-warning-text">
      <p class="font-bold text-warning-heading uppercase">⚠️ CODEC / DECODER WARNING</p>
      <p class="mt-1">
        This video format or codec is not natively supported by your web browser's media engine. The
        file has been successfully unsealed and decrypted. You can view or play it on your local
        device by clicking the
        <strong class="text-warning-emphasis">{` "${EXPORT_LABEL}" `}</strong>
        {' button below.'}
      </p>
    </div>
  );
}

function Unavailable() {
  return (
    <div class="flex max-w-sm flex-col items-center gap-3 text-center">
      <div class="flex h-12 w-12 items-center justify-center rounded-full border border-accent/30 bg-line">
        <CircleQuestionMark size={22} class="text-accent" aria-hidden="true" />
      </div>
      <h4 class="font-display text-sm font-bold text-text-bright">Pre-visualization Unavailable</h4>
      <p class="text-xs text-text-muted">
        This file format is encrypted securely. Click export to safely reconstruct and download the
        unsealed document.
      </p>
    </div>
  );
}
