// Test-only: the program's window test sets window.__quorvelSelfTest (QUORVEL_TEST_SELF_TEST) and
// reads the report that this sends back through the binding quorvel__selfTestReport. It checks
// bound calls (result, exact error texts, bad arguments, unknown names), the event held for the
// page since start-up, optionally the open-file dialog, and times a trivial call.
import { call, GetBill, GetCJACodes, on } from './api';

interface Check {
  name: string;
  ok: boolean;
  detail: string;
}

async function rejection(promise: Promise<unknown>): Promise<string> {
  try {
    await promise;
    return '(resolved)';
  } catch (error) {
    return typeof error === 'string' ? error : `(not a string) ${String(error)}`;
  }
}

// The heading of the page shown first, once it is there, or '' after `timeoutMs`.
async function firstPageHeading(timeoutMs: number): Promise<string> {
  const deadline = performance.now() + timeoutMs;
  for (;;) {
    const heading = document.querySelector('#app .centered-page h1')?.textContent ?? '';
    if (heading !== '' || performance.now() >= deadline) return heading;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

export async function runSelfTest(options: { rounds?: number; openFile?: string }): Promise<void> {
  const event = new Promise<unknown>((resolve) => {
    const off = on('selfTest', (payload) => {
      off();
      resolve(payload);
    });
  });
  const checks: Check[] = [];
  const check = (name: string, ok: boolean, detail: unknown) =>
    checks.push({ name, ok, detail: typeof detail === 'string' ? detail : JSON.stringify(detail) });

  const codes = await GetCJACodes<Array<{ Code: string; DisplayText: string }>>('Service');
  check('call result', Array.isArray(codes) && codes.length === 13, codes.length);
  const missing = await rejection(GetBill({ BillId: 7 }));
  check('error text', missing === 'bill not found', missing);
  const extra = await rejection(call('GetCJACodes', 'Service', 'extra'));
  check('too many arguments', extra === 'operation GetCJACodes takes 1 argument, not 2', extra);
  const wrongType = await rejection(call('GetBill', 'seven'));
  check('wrong argument type', wrongType.startsWith('invalid argument request of operation GetBill'), wrongType);
  const unknown = await rejection(call('NoSuchOperation'));
  check('unknown operation', unknown === 'unknown operation NoSuchOperation', unknown);
  const payload = await Promise.race([event, new Promise((resolve) => setTimeout(() => resolve('timeout'), 10000))]);
  const held = payload as { early?: unknown; text?: unknown } | null;
  check('held event', held?.early === true && held?.text === 'é \u2028 </script>', payload);
  // The first page of the route table (the splash, or the set-up page it sends a new user to)
  // shows its heading. React renders it between other tasks, so on a busy machine it may come
  // after the answers above.
  const heading = await firstPageHeading(10000);
  check('page shows its first page', heading === 'Data Security Notice' || heading === 'Welcome', heading);

  if (options.openFile !== undefined) {
    const open = (window as unknown as { quorvel__selfTestOpenFile: (title: string) => Promise<string> })
      .quorvel__selfTestOpenFile;
    const chosen = await open('Self-test pick');
    check('open-file dialog', chosen === options.openFile, chosen);
    const cancelled = await open('Self-test cancel');
    check('cancelled open-file dialog', cancelled === '', cancelled);
  }

  const rounds = options.rounds ?? 200;
  const started = performance.now();
  for (let i = 0; i < rounds; i++) await GetCJACodes('Expense');
  const perCallMicroseconds = ((performance.now() - started) * 1000) / rounds;

  const report = { ok: checks.every((c) => c.ok), checks, rounds, perCallMicroseconds };
  const send = (window as unknown as { quorvel__selfTestReport?: (r: unknown) => Promise<unknown> })
    .quorvel__selfTestReport;
  if (send) await send(report);
  else console.log('self-test report', report);
}
