import type { ComponentType, JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';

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
      preload().then(
        () => mounted && setLoaded(true),
        (failure: unknown) => console.error('A part of the page failed to load', failure),
      );
      return () => {
        mounted = false;
      };
    }, []);
    const Shown = component;
    return Shown ? <Shown {...props} /> : null;
  }
  return Object.assign(Part, { preload });
}
