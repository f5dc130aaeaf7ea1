export function ApplicationShell() {
  return <main>Tavrin Kelmire</main>;
}
