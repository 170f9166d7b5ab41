import { useId } from 'react';
import type { CircleState } from '../flow/counters';

const centreIcons: Partial<Record<CircleState, string>> = {
  waiting: 'watch',
  failed: 'exclamation-triangle',
  saving: 'floppy',
  done: 'check2-square',
};

const ringColours: Partial<Record<CircleState, string>> = { done: '#168a4b', failed: 'orange' };

// A ring that turns while work is under way, and then shows how the work ended.
export function ProgressCircle({ spinning, progress, state }: { spinning: boolean; progress: string; state: CircleState }) {
  const gradient = `ring-${useId().replace(/:/g, '')}`;
  const icon = centreIcons[state];
  const stroke = spinning ? `url(#${gradient})` : (ringColours[state] ?? '#cccccc');
  return (
    <div
      className={`progress-circle progress-circle-${state || 'plain'}`}
      data-state={state}
      data-spinning={spinning ? 'true' : 'false'}
      role="img"
      aria-label={spinning ? `In progress ${progress}`.trim() : state || progress || 'Not started'}
    >
      <svg width="100" height="100" viewBox="0 0 100 100" className={spinning ? 'ring spinning' : 'ring'}>
        {spinning && (
          <defs>
            <linearGradient id={gradient} x1="0" y1="0" x2="1" y2="1">
              <stop offset="0%" stopColor="#1f6da0" />
              <stop offset="40%" stopColor="#168a4b" />
              <stop offset="75%" stopColor="#cccccc" />
              <stop offset="100%" stopColor="#ffffff" />
            </linearGradient>
          </defs>
        )}
        <circle cx="50" cy="50" r="40" fill="none" strokeWidth="4" stroke={stroke} />
      </svg>
      <div className="progress-centre">{icon ? <i aria-hidden="true" className={`bi bi-${icon}`} /> : <span className="data">{progress}</span>}</div>
    </div>
  );
}
