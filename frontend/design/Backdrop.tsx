/**
 * The page backdrop: the faded 64 px grid behind the views and the gold line along the top
 * edge. The shell draws it once, outside the views; neither layer takes pointer input. A view
 * that covers the whole window with its own background (the workspace) goes without the grid,
 * which it would hide and the engine would still paint.
 */
export function Backdrop({ grid = true }: { grid?: boolean }) {
  return (
    <>
      {grid && <div class="page-backdrop" aria-hidden="true" />}
      <div class="page-accent-line" aria-hidden="true" />
    </>
  );
}
