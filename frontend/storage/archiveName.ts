/** What a sealed backup's file name ends with; the launchpad's picker offers these. */
export const ARCHIVE_FILE_EXTENSION = '.tkvault';
