import { cleanup, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { lazyPart } from './lazyPart';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function Greeting({ name }: { name: string }) {
  return <p>Hello {name}</p>;
}

/** A chunk whose fetch ends when the test says. */
function heldChunk() {
  let finish!: () => void;
  let fail!: (failure: Error) => void;
  const load = vi.fn(
    () =>
      new Promise<typeof Greeting>((resolve, reject) => {
        finish = () => resolve(Greeting);
        fail = reject;
      }),
  );
  return { load, finish: () => finish(), fail: (failure: Error) => fail(failure) };
}

describe('lazyPart', () => {
  it('draws nothing until its code is there, then the component with its props', async () => {
    const chunk = heldChunk();
    const Part = lazyPart(chunk.load);
    render(<Part name="Ada" />);
    await Promise.resolve();
    expect(screen.queryByText('Hello Ada')).toBeNull();
    chunk.finish();
    await waitFor(() => expect(screen.getByText('Hello Ada')).toBeTruthy());
    expect(chunk.load).toHaveBeenCalledTimes(1);
  });

  it('once preloaded, draws at the first rendering and fetches only once', async () => {
    const chunk = heldChunk();
    const Part = lazyPart(chunk.load);
    const preloaded = Part.preload();
    void Part.preload();
    chunk.finish();
    await preloaded;
    render(<Part name="Grace" />);
    expect(screen.getByText('Hello Grace')).toBeTruthy();
    expect(chunk.load).toHaveBeenCalledTimes(1);
  });

  it('tells a failed fetch to the console and fetches again at the next preload', async () => {
    const told = vi.spyOn(console, 'error').mockImplementation(() => {});
    const chunk = heldChunk();
    const Part = lazyPart(chunk.load);
    render(<Part name="Alan" />);
    chunk.fail(new Error('gone'));
    await waitFor(() => expect(told).toHaveBeenCalledOnce());
    expect(screen.queryByText('Hello Alan')).toBeNull();

    const again = Part.preload();
    expect(chunk.load).toHaveBeenCalledTimes(2);
    chunk.finish();
    await again;
    cleanup();
    render(<Part name="Alan" />);
    expect(screen.getByText('Hello Alan')).toBeTruthy();
  });
});
