import type { ComponentType, JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';

function tellLoadFailure(failure: unknown): void {
  console.error('A part of the page failed to load', failure);
}

/** Runs `use` with what `load` fetches (a chunk of the page); a failed fetch goes to the console. */
export function whenLoaded<M>(load: () => Promise<M>, use: (loaded: M) => unknown): void {
  load().then(use, tellLoadFailure);
}

/** A part of the page whose code is fetched when it is first drawn, or earlier by `preload`. */
export interface LazyPart<P> {
  (props: P): JSX.Element | null;
  preload(): Promise<unknown>;
}

/**
 * Wraps a component kept in its own chunk. It draws nothing until its code is there; a failed
 * fetch is told to the console and tried again at the next drawing or preload.
 */
export function lazyPart<P extends object>(load: () => Promise<ComponentType<P>>): LazyPart<P> {
  let component: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  const preload = () =>
    (loading ??= load().then(
      (loaded) => (component = loaded),
      (failure: unknown) => {
        loading = null;
        throw failure;
      },
    ));

  function Part(props: P) {
    const [, setLoaded] = useState(component !== null);
    useEffect(() => {
      if (component) return;
      let mounted = true;
      preload().then(() => mounted && setLoaded(true), tellLoadFailure);
      return () => {
        mounted = false;
      };
    }, []);
    const Shown = component;
    return Shown ? <Shown {...props} /> : null;
  }
  return Object.assign(Part, { preload });
}
