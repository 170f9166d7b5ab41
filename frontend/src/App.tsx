// A plain working page until the real interface replaces it: lists the operations, calls one with
// JSON arguments and shows the events that arrive.
import { useEffect, useState } from 'react';
import { call, front, onAny, operationParameters } from './api';

interface Outcome {
  ok: boolean;
  text: string;
}

export function App() {
  const names = Object.keys(operationParameters);
  const [name, setName] = useState(names[0]);
  const [args, setArgs] = useState('[]');
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [events, setEvents] = useState<string[]>([]);

  useEffect(
    () => onAny((event, payload) => setEvents((list) => [...list, `${event} ${JSON.stringify(payload)}`])),
    [],
  );

  const run = async () => {
    let values: unknown;
    try {
      values = JSON.parse(args);
    } catch (error) {
      setOutcome({ ok: false, text: `the arguments are not JSON: ${String(error)}` });
      return;
    }
    if (!Array.isArray(values)) {
      setOutcome({ ok: false, text: 'the arguments must be a JSON array' });
      return;
    }
    try {
      setOutcome({ ok: true, text: JSON.stringify(await call(name, ...values), null, 2) });
    } catch (error) {
      setOutcome({ ok: false, text: String(error) });
    }
  };

  return (
    <main style={{ fontFamily: 'sans-serif', padding: '1em 2em', background: '#fff' }}>
      <h1>Quorvel</h1>
      <p>Connected through: {front()}</p>
      <section>
        <h2>Operations</h2>
        <ul id="operations">
          {names.map((op) => (
            <li key={op}>
              <code>
                {op}({operationParameters[op].join(', ')})
              </code>
            </li>
          ))}
        </ul>
        <label>
          Operation{' '}
          <select value={name} onChange={(e) => setName(e.target.value)}>
            {names.map((op) => (
              <option key={op}>{op}</option>
            ))}
          </select>
        </label>{' '}
        <label>
          Arguments (JSON array){' '}
          <input value={args} onChange={(e) => setArgs(e.target.value)} size={60} />
        </label>{' '}
        <button onClick={() => void run()}>Call</button>
        {outcome && (
          <pre id="outcome" style={{ color: outcome.ok ? '#168a4b' : '#8b0000' }}>
            {outcome.text}
          </pre>
        )}
      </section>
      <section>
        <h2>Events</h2>
        <ul id="events">
          {events.map((line, i) => (
            <li key={i}>
              <code>{line}</code>
            </li>
          ))}
        </ul>
      </section>
    </main>
  );
}
