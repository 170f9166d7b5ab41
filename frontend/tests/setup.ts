import { cleanup, configure } from '@testing-library/react';
import { afterEach, vi } from 'vitest';

// jsdom lays nothing out and has no scrolling of elements; what the pages call of it does nothing.
Element.prototype.scrollIntoView ??= function scrollIntoView() {};

// What a test waits to see may come late on a busy machine; a page that never shows it fails all the same.
configure({ asyncUtilTimeout: 10000 });

afterEach(() => {
  cleanup();
  vi.clearAllMocks();
});
