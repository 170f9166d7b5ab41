// The one way the interface reaches Quorvel: calls of App operations and App's named events, over
// whichever front serves the page.
//
// - Native window: the program binds one page function per operation, `quorvel_<Name>`, whose
//   promise resolves with the result or rejects with the error text. Events arrive through
//   `window.__quorvelDeliver(name, payload)`, which this layer defines before it tells the program
//   (`quorvel__ready`) that events can flow; the program holds them until then.
// - Browser mode (`Quorvel --serve`): the address the program prints carries the run's token in its
//   fragment (`#token=...`). This layer keeps it for the tab's session, removes it from the address
//   bar, and sends it with every request: `POST /api/call` with {method, args} answers {result} or
//   {error}; `GET /api/events` is a Server-Sent Events stream of {name, payload}. The open-file
//   dialog is the page's: each page load names itself (X-Quorvel-Page, a random name kept only in
//   memory, so a reload is a new page), the program sends the event `quorvel:openFile`
//   {id, title, page} for a call that needs a file, and the page that made the call lets the user
//   choose a file and uploads it (`POST /api/file?id=..&name=..`) or cancels
//   (`POST /api/file/cancel?id=..`); Escape cancels, and so does leaving or reloading the page.
//   `quorvel:fileDialogClosed` {id} closes the picker once the request is settled.
//
// A failed call rejects with the error text itself (a string), exactly as the program gave it.

export type Handler = (payload: unknown) => void;
export type Front = 'native' | 'browser' | 'none';

type NativeFunction = (...args: unknown[]) => Promise<unknown>;

interface QuorvelWindow {
  [binding: string]: unknown;
  __quorvelDeliver?: (name: string, payload: unknown) => void;
}

const win = window as unknown as QuorvelWindow;
const tokenKey = 'quorvel.token';
const handlers = new Map<string, Set<Handler>>();
const anyHandlers = new Set<(name: string, payload: unknown) => void>();

function takeToken(): string {
  const match = /(?:^#|&)token=([0-9a-fA-F]+)/.exec(window.location.hash);
  if (match) {
    sessionStorage.setItem(tokenKey, match[1]);
    history.replaceState(history.state, '', window.location.pathname + window.location.search);
    return match[1];
  }
  return sessionStorage.getItem(tokenKey) ?? '';
}

function detectFront(): { front: Front; token: string } {
  if (typeof win['quorvel__ready'] === 'function') return { front: 'native', token: '' };
  const token = takeToken();
  return { front: token ? 'browser' : 'none', token };
}

const detected = detectFront();

// This page load's own name: the program's requests for a file name the page whose call asked.
const pageName = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, '0')).join('');

export function front(): Front {
  return detected.front;
}

function deliver(name: string, payload: unknown): void {
  const run = (handler: () => void) => {
    try {
      handler();
    } catch (error) {
      console.error(`handler of event ${name} failed`, error);
    }
  };
  for (const handler of Array.from(handlers.get(name) ?? [])) run(() => handler(payload));
  for (const handler of Array.from(anyHandlers)) run(() => handler(name, payload));
}

async function postJson(path: string, body: BodyInit, contentType: string, keepalive = false): Promise<unknown> {
  const response = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': contentType, 'X-Quorvel-Token': detected.token, 'X-Quorvel-Page': pageName },
    body,
    keepalive,
  });
  if (response.status === 403) throw 'not authorised: open the address that Quorvel printed';
  let answer: { result?: unknown; error?: string };
  try {
    answer = await response.json();
  } catch {
    throw `the program answered ${response.status} ${response.statusText}`;
  }
  if (typeof answer.error === 'string') throw answer.error;
  return answer.result ?? null;
}

// Runs one App operation; resolves with its JSON result, rejects with its error text.
export function call<T = unknown>(method: string, ...args: unknown[]): Promise<T> {
  switch (detected.front) {
    case 'native': {
      const binding = win[`quorvel_${method}`];
      if (typeof binding !== 'function') return Promise.reject(`unknown operation ${method}`);
      return (binding as NativeFunction)(...args) as Promise<T>;
    }
    case 'browser':
      return postJson('/api/call', JSON.stringify({ method, args }), 'application/json') as Promise<T>;
    default:
      return Promise.reject('no connection to Quorvel: open the address that Quorvel printed');
  }
}

// Subscribes to a named event; the handler receives its payload (null when there is none).
// Answers the unsubscribe function.
export function on(event: string, handler: Handler): () => void {
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  set.add(handler);
  return () => {
    handlers.get(event)?.delete(handler);
  };
}

// Subscribes to every event (for diagnostics pages); answers the unsubscribe function.
export function onAny(handler: (name: string, payload: unknown) => void): () => void {
  anyHandlers.add(handler);
  return () => {
    anyHandlers.delete(handler);
  };
}

// The page's own open-file dialog of browser mode: a small modal over whatever page is shown. While
// it is open it has the keyboard to itself: the focus stays in it (panels and dialogs behind it do
// not pull the focus back to themselves), and Escape cancels it without reaching them.
interface Picker {
  overlay: HTMLElement;
  cancel: () => void;
  // Where the focus was when the picker opened; it goes back there when the picker closes.
  before: Element | null;
}
const openPickers = new Map<number, Picker>();

function topPicker(): Picker | undefined {
  return Array.from(openPickers.values()).pop();
}

function pickerControls(picker: Picker): HTMLElement[] {
  return Array.from(picker.overlay.querySelectorAll<HTMLElement>('input, button')).filter((el) => !el.hasAttribute('disabled'));
}

function pickerKey(event: KeyboardEvent): void {
  const picker = topPicker();
  if (!picker) return;
  if (event.key === 'Escape') {
    event.preventDefault();
    event.stopImmediatePropagation();
    picker.cancel();
  } else if (event.key === 'Tab') {
    const controls = pickerControls(picker);
    const at = controls.indexOf(document.activeElement as HTMLElement);
    const next = event.shiftKey ? (at <= 0 ? controls.length - 1 : at - 1) : at < 0 || at === controls.length - 1 ? 0 : at + 1;
    event.preventDefault();
    event.stopImmediatePropagation();
    controls[next]?.focus();
  }
}

function pickerFocus(event: FocusEvent): void {
  if (event.target instanceof Node && topPicker()?.overlay.contains(event.target)) event.stopImmediatePropagation();
}

function closePicker(id: number): void {
  const picker = openPickers.get(id);
  if (!picker) return;
  openPickers.delete(id);
  picker.overlay.remove();
  if (openPickers.size === 0) {
    window.removeEventListener('keydown', pickerKey, true);
    window.removeEventListener('focus', pickerFocus, true);
  }
  if (picker.before instanceof HTMLElement && picker.before.isConnected) picker.before.focus();
}

function showPicker(id: number, title: string): void {
  if (openPickers.has(id)) return;
  const overlay = document.createElement('div');
  overlay.setAttribute('role', 'dialog');
  overlay.setAttribute('aria-modal', 'true');
  overlay.setAttribute('aria-labelledby', `quorvel-file-dialog-${id}`);
  overlay.dataset.quorvelFileDialog = String(id);
  overlay.style.cssText =
    'position:fixed;inset:0;background:rgba(0,0,0,.35);display:flex;align-items:center;justify-content:center;z-index:10000';
  // Plain elements with the interface's own classes, so the picker looks like the rest of it.
  const box = document.createElement('form');
  box.className = 'card shadow p-4 file-dialog';
  box.style.cssText = 'min-width:420px';
  const heading = document.createElement('h2');
  heading.className = 'h5 mb-3';
  heading.id = `quorvel-file-dialog-${id}`;
  heading.textContent = title || 'Open';
  const input = document.createElement('input');
  input.type = 'file';
  input.name = 'file';
  input.className = 'form-control';
  input.setAttribute('aria-label', 'File');
  const buttons = document.createElement('div');
  buttons.style.cssText = 'margin-top:1.25em;display:flex;gap:.5em;justify-content:flex-end';
  const open = document.createElement('button');
  open.type = 'submit';
  open.className = 'btn btn-primary';
  open.textContent = 'Open';
  const cancel = document.createElement('button');
  cancel.type = 'button';
  cancel.className = 'btn btn-secondary';
  cancel.textContent = 'Cancel';
  buttons.append(cancel, open);
  box.append(heading, input, buttons);
  overlay.append(box);

  const answer = (path: string, body: BodyInit, type: string) => {
    closePicker(id);
    postJson(path, body, type).catch((error) => {
      console.error('file dialog answer failed', error);
      alert(error);
    });
  };
  const cancelled = () => answer(`/api/file/cancel?id=${id}`, '{}', 'application/json');
  cancel.onclick = cancelled;
  box.onsubmit = (event) => {
    event.preventDefault();
    const file = input.files?.[0];
    if (!file) return;
    answer(`/api/file?id=${id}&name=${encodeURIComponent(file.name)}`, file, 'application/octet-stream');
  };

  if (openPickers.size === 0) {
    window.addEventListener('keydown', pickerKey, true);
    window.addEventListener('focus', pickerFocus, true);
  }
  openPickers.set(id, { overlay, cancel: cancelled, before: document.activeElement });
  document.body.append(overlay);
  input.focus();
}

// A page that goes away (closed, reloaded, navigated elsewhere) cancels the requests it showed, so
// the calls that wait for them end; the request outlives the page only when this cannot be sent.
function cancelPickersOfLeavingPage(): void {
  for (const id of Array.from(openPickers.keys())) {
    closePicker(id);
    postJson(`/api/file/cancel?id=${id}`, '{}', 'application/json', true).catch(() => undefined);
  }
}

function startBrowserEvents(): void {
  const source = new EventSource(`/api/events?token=${encodeURIComponent(detected.token)}`);
  source.onmessage = (message) => {
    let event: { name?: string; payload?: unknown };
    try {
      event = JSON.parse(message.data);
    } catch {
      console.error('unreadable event', message.data);
      return;
    }
    if (typeof event.name !== 'string') return;
    if (event.name === 'quorvel:openFile') {
      const request = event.payload as { id: number; title?: string; page?: string };
      // A request of another page (another tab, or this tab before a reload) is not this page's to show.
      if (request.page === undefined || request.page === pageName) showPicker(request.id, request.title ?? '');
    } else if (event.name === 'quorvel:fileDialogClosed') {
      closePicker((event.payload as { id: number }).id);
    } else {
      deliver(event.name, event.payload ?? null);
    }
  };
}

if (detected.front === 'native') {
  win.__quorvelDeliver = (name, payload) => deliver(name, payload ?? null);
  (win['quorvel__ready'] as NativeFunction)().catch((error) => console.error('event bridge', error));
} else if (detected.front === 'browser') {
  startBrowserEvents();
  window.addEventListener('pagehide', cancelPickersOfLeavingPage);
}
