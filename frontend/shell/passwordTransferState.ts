// What the dialogs of a password import or an unsealed export show: plain records the shell
// holds while one runs (the flows are in transfer/passwordImport.ts and passwordExport.ts).
// Passwords are never part of them; the preview shows its rows with the password masked.

/** A column of a CSV of no known layout can be mapped to one of these. */
export type ImportField = 'label' | 'username' | 'password' | 'notes' | 'address';

/** One of the first rows the preview shows. */
export interface ImportPreviewRow {
  place: string;
  kind: 'credential' | 'note';
  label: string;
  username: string;
}

export interface ImportPreview {
  /** the format found, e.g. "KeePassXC CSV" */
  format: string;
  credentials: number;
  notes: number;
  /** the first of the rows left out, with their reasons */
  skipped: { place: string; reason: string }[];
  /** how many are left out in all */
  skippedCount: number;
  rows: ImportPreviewRow[];
  /** a CSV of no known layout: its column names and each field's column (or null) */
  columns: string[] | null;
  mapping: Record<ImportField, number | null> | null;
  /** cells that begin with the single quote a spreadsheet-safe export puts before a formula */
  quotedFormulaCells: number;
  /** the first of the rows that hold such cells, and how many do */
  quotedRows: number[];
  quotedRowCount: number;
  unquoteFormulas: boolean;
}

export type PasswordImportView =
  | { step: 'reading'; fileName: string; percent: number }
  | { step: 'checking'; fileName: string; checked: number; total: number }
  | { step: 'preview'; fileName: string; preview: ImportPreview }
  | {
      step: 'sealing';
      fileName: string;
      format: string;
      position: number;
      total: number;
      label: string;
      stopping: boolean;
    };

export type ExportFormat = 'xml' | 'csv';

export type PasswordExportView =
  | { step: 'confirm'; format: ExportFormat; error: string }
  | { step: 'unsealing'; format: ExportFormat; position: number; total: number; label: string }
  | { step: 'writing'; format: ExportFormat; fileName: string };
