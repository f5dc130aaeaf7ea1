// Hands a finished export to the host as a download. The outcome's shape is the one a download
// that reports its end has; this one hands the file over through a hidden link, so it can tell
// only that the handing over went wrong, not whether the host has written the file.

export type DownloadOutcome =
  { kind: 'finished'; fileName: string } | { kind: 'failed'; fileName: string; reason: string };

export async function saveDownload(blob: Blob, fileName: string): Promise<DownloadOutcome> {
  try {
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = fileName;
    link.style.display = 'none';
    document.body.append(link);
    link.click();
    link.remove();
    // the engine reads the blob after the click returns; a minute is ample for a file in memory
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
    return { kind: 'finished', fileName };
  } catch (failure) {
    const reason =
      failure instanceof Error && failure.message ? failure.message : 'unknown failure';
    return { kind: 'failed', fileName, reason };
  }
}
