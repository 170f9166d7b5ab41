import { fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';

const events = vi.hoisted(() => new Map<string, Set<(payload: unknown) => void>>());
vi.mock('../src/api', () => ({
  on: (name: string, handler: (payload: unknown) => void) => {
    if (!events.has(name)) events.set(name, new Set());
    events.get(name)!.add(handler);
    return () => events.get(name)!.delete(handler);
  },
}));

import { ConfirmDialog } from '../src/components/ConfirmDialog';
import { StepIndicator } from '../src/components/StepIndicator';
import { useEvent } from '../src/hooks';

describe('StepIndicator', () => {
  it('ticks off the steps before the active one', () => {
    render(<StepIndicator activeStep={3} />);
    const steps = screen.getAllByRole('listitem');
    expect(steps.map((step) => step.dataset.state)).toEqual(['passed', 'passed', 'active', 'plain', 'plain', 'plain']);
    expect(within(steps[0]).queryByText('1')).toBeNull();
    expect(within(steps[0]).getByLabelText('done')).toBeTruthy();
    expect(within(steps[2]).getByText('3')).toBeTruthy();
    expect(within(steps[5]).getByText('Review')).toBeTruthy();
  });
});

describe('ConfirmDialog', () => {
  it('runs the action once on Yes and only closes on No', () => {
    const onYes = vi.fn();
    const onToggle = vi.fn();
    const { rerender } = render(<ConfirmDialog isOpen title="Delete" prompt="Sure?" onYes={onYes} onToggle={onToggle} />);
    fireEvent.click(screen.getByRole('button', { name: 'Yes' }));
    expect(onYes).toHaveBeenCalledTimes(1);
    expect(onToggle).toHaveBeenCalledTimes(1);
    rerender(<ConfirmDialog isOpen title="Delete" prompt="Sure?" onYes={onYes} onToggle={onToggle} />);
    fireEvent.click(screen.getByRole('button', { name: 'No' }));
    expect(onYes).toHaveBeenCalledTimes(1);
    expect(onToggle).toHaveBeenCalledTimes(2);
  });
});

describe('event subscriptions', () => {
  function Listener({ seen }: { seen: unknown[] }) {
    useEvent('login', (payload) => seen.push(payload));
    return null;
  }
  function Pages({ seen }: { seen: unknown[] }) {
    const [shown, setShown] = useState(true);
    return (
      <>
        <button onClick={() => setShown(!shown)}>toggle</button>
        {shown && <Listener seen={seen} />}
      </>
    );
  }

  it('end when the page is left and never double when it is shown again', () => {
    const seen: unknown[] = [];
    render(<Pages seen={seen} />);
    expect(events.get('login')?.size).toBe(1);
    fireEvent.click(screen.getByText('toggle'));
    expect(events.get('login')?.size).toBe(0);
    fireEvent.click(screen.getByText('toggle'));
    expect(events.get('login')?.size).toBe(1);
    for (const handler of events.get('login')!) handler('payload');
    expect(seen).toEqual(['payload']);
  });
});
