import { useEffect, useRef } from 'react';
import { on } from './api';

// Subscribes the page to one event for as long as it is shown; the latest handler is always the
// one that runs, and leaving the page ends the subscription.
export function useEvent(name: string, handler: (payload: unknown) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => on(name, (payload) => latest.current(payload)), [name]);
}

// Whether the page is still shown: answers of calls that arrive after it was left are dropped.
export function useMounted(): { current: boolean } {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}

// The native message box of the web view, with the error text exactly as the call gave it.
export function showError(error: unknown): void {
  window.alert(typeof error === 'string' ? error : String(error));
}

// Stores one choice of the upload steps in the bill, then moves on. The next page reads the bill
// afresh and acts on that choice, so it must not ask before the choice is stored (it would find the
// bill without it and wait for good). A failure is shown and the flow still moves on.
export function storeThenGo(store: Promise<unknown>, go: () => void, mounted: { current: boolean }): void {
  store.catch(showError).finally(() => {
    if (mounted.current) go();
  });
}
