import { visibleName } from './visibleName';

/**
 * A name from outside in the page's markup: its invisible characters written out, and its
 * direction isolated from the text around it.
 */
export function ShownName({ name }: { name: string }) {
  return <bdi>{visibleName(name)}</bdi>;
}
