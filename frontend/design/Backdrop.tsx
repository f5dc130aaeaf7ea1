/**
 * The page backdrop: the faded 64 px grid behind every view and the gold line along the top
 * edge. The shell draws it once, outside the views; neither layer takes pointer input.
 */
export function Backdrop() {
  return (
    <>
      <div class="page-backdrop" aria-hidden="true" />
      <div class="page-accent-line" aria-hidden="true" />
    </>
  );
}
