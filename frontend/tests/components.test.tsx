import { fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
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

import { CjaCodeDialog } from '../src/components/CjaCodeDialog';
import { ConfirmDialog } from '../src/components/ConfirmDialog';
import { CourtDropdown, typeAheadPauseMs } from '../src/components/CourtDropdown';
import { MappingBadge } from '../src/components/MappingBadge';
import { AllStepsDone, StepIndicator } from '../src/components/StepIndicator';
import { VoucherTypeMenu } from '../src/components/VoucherTypeMenu';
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
    expect(within(steps[1]).getByText('Health Check')).toBeTruthy();
    expect(steps[0].textContent).toBe('Add Slips (done)');
    expect(steps[2].getAttribute('aria-current')).toBe('step');
  });

  it('shows a bill that has been through every step as done, with no step current', () => {
    render(<StepIndicator activeStep={AllStepsDone} />);
    const steps = screen.getAllByRole('listitem');
    expect(steps.map((step) => step.dataset.state)).toEqual(Array(6).fill('passed'));
    expect(steps.every((step) => step.getAttribute('aria-current') === null)).toBe(true);
    expect(steps[5].textContent).toBe('Review (done)');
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

describe('CjaCodeDialog', () => {
  // The dialog as the bill page holds it: the selection is the page's state.
  function Holder(props: { onSave: (position: number, remember: boolean) => void }) {
    const [selected, setSelected] = useState(-1);
    const [remember, setRemember] = useState(true);
    return (
      <CjaCodeDialog
        isOpen
        title="Choose a code"
        slipTypes={['Fax', 'Long Distance Charges', 'Postage', 'Travel Miles']}
        selectedSlipType={selected}
        onSelect={setSelected}
        automaticallyMap={remember}
        onAutomaticallyMapChange={setRemember}
        onToggle={() => undefined}
        onSave={props.onSave}
      />
    );
  }
  const checked = () => screen.queryByRole('radio', { checked: true })?.closest('label')?.textContent ?? null;

  it('is one radio group: one Tab stop, arrows move the choice, Home and End go to the ends, Save takes it', async () => {
    const user = userEvent.setup();
    const onSave = vi.fn();
    render(<Holder onSave={onSave} />);
    const group = screen.getByRole('radiogroup', { name: 'CJA codes' });
    expect(within(group).getAllByRole('radio')).toHaveLength(4);
    expect(checked()).toBeNull();

    screen.getByRole('checkbox').focus();
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('radio', { name: 'Fax' }));
    await user.keyboard(' ');
    expect(checked()).toBe('Fax');
    await user.keyboard('{ArrowDown}{ArrowDown}');
    expect(checked()).toBe('Postage');
    expect(document.activeElement).toBe(screen.getByRole('radio', { name: 'Postage' }));
    await user.keyboard('{ArrowUp}');
    expect(checked()).toBe('Long Distance Charges');
    await user.keyboard('{End}');
    expect(checked()).toBe('Travel Miles');
    expect(document.activeElement).toBe(screen.getByRole('radio', { name: 'Travel Miles' }));
    await user.keyboard('{Home}');
    expect(checked()).toBe('Fax');
    expect(screen.getByRole('radio', { name: 'Fax' }).closest('label')?.classList.contains('active')).toBe(true);

    // The group is a single stop: the next Tab leaves it for the footer.
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Save' }));
    // End outside the group leaves the choice alone.
    await user.keyboard('{End}{Enter}');
    expect(onSave).toHaveBeenCalledWith(0, true);
    // After a save the next opening starts with nothing chosen.
    expect(checked()).toBeNull();
  });
});

describe('CourtDropdown type-ahead', () => {
  const names = ['Alabama Northern', 'Alabama Middle', 'Alaska', 'California Northern', 'District of Columbia', 'Florida Middle'];
  const courts = names.map((name, i) => ({ id: `c${i}`, name, url: `https://c${i}.example` }));

  it('opens at the first court that begins with the letters typed, and starts afresh after a pause', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      const onChosen = vi.fn();
      const { rerender } = render(<CourtDropdown id="court" courts={courts} chosen={null} onChosen={onChosen} />);
      const type = (text: string) => {
        for (const key of text) fireEvent.keyDown(document.activeElement!, { key });
      };
      const pause = () => vi.advanceTimersByTime(typeAheadPauseMs + 1);
      const focused = () => document.activeElement?.textContent;

      screen.getByRole('button', { name: 'Choose a court' }).focus();
      type('c');
      expect(document.querySelector('.dropdown-menu.show')).not.toBeNull();
      expect(focused()).toBe('California Northern');
      pause();
      // Case does not matter; more letters narrow the search from the top of the list.
      type('AL');
      expect(focused()).toBe('Alabama Northern');
      type('as');
      expect(focused()).toBe('Alaska');
      // Letters that begin no court leave the focus where it is.
      type('zz');
      expect(focused()).toBe('Alaska');
      pause();
      // A space inside a search is part of it, and picks nothing.
      type('district of');
      expect(focused()).toBe('District of Columbia');
      expect(onChosen).not.toHaveBeenCalled();
      // After a pause a space picks the court that has the focus, as before.
      pause();
      type(' ');
      expect(onChosen).toHaveBeenCalledWith(4);
      // The chosen court is the selected option of the list.
      rerender(<CourtDropdown id="court" courts={courts} chosen={4} onChosen={onChosen} />);
      fireEvent.click(screen.getByRole('button', { name: 'District of Columbia' }));
      expect(screen.getByRole('option', { selected: true }).textContent).toBe('District of Columbia');
    } finally {
      vi.useRealTimers();
    }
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

describe('VoucherTypeMenu', () => {
  it('offers the four voucher types as buttons that axe-core finds nothing wrong with; the heading takes no focus', async () => {
    const axe = (await import('axe-core')).default;
    const onSelected = vi.fn();
    const { container } = render(<VoucherTypeMenu toggletext="Add Your First Bill" onSelected={onSelected} />);
    const user = userEvent.setup();
    await user.click(screen.getByRole('button', { name: 'Add Your First Bill' }));
    const menu = container.querySelector('.dropdown-menu') as HTMLElement;
    // Colours cannot be judged without a layout; the browser walk checks them.
    const result = await axe.run(container, { rules: { 'color-contrast': { enabled: false } }, resultTypes: ['violations'] });
    expect(result.violations.map((v) => `${v.impact} ${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(' | ')}`)).toEqual([]);
    expect(menu.querySelectorAll('[aria-selected]')).toHaveLength(0);

    const heading = within(menu).getByText('Select a Voucher Type');
    expect(heading.closest('button, a, [tabindex]')).toBeNull();
    expect(within(menu).getAllByRole('button').map((item) => item.textContent)).toEqual(['CJA 20', 'CJA 21', 'CJA 30', 'CJA 31']);
    // The arrow keys walk the four types only.
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement?.textContent).toBe('CJA 20');
    await user.keyboard('{ArrowDown}{ArrowDown}');
    expect(document.activeElement?.textContent).toBe('CJA 30');
    await user.keyboard('{Enter}');
    expect(onSelected.mock.calls).toEqual([['CJA-30']]);
    expect(container.querySelector('.dropdown-menu.show')).toBeNull();
  });
});

describe('MappingBadge', () => {
  const category = 'Legal research and brief writing for the appeal to the Third Circuit';
  const code = 'Out of Court - c. Legal Research and Brief Writing';

  it('keeps a long category and code whole for hover and screen readers, however the screen cuts them', () => {
    const onTargetClick = vi.fn();
    const { container } = render(<MappingBadge sourceName={category} targetName={code} onTargetClick={onTargetClick} />);
    const source = container.querySelector('.mapping-source') as HTMLElement;
    expect(source.textContent).toBe(category);
    expect(source.title).toBe(category);
    const target = screen.getByRole('button', { name: code });
    expect(target.title).toBe(code);
    fireEvent.click(target);
    expect(onTargetClick).toHaveBeenCalledTimes(1);
  });

  it('keeps the place of a missing category, hidden from screen readers, and asks for a code while there is none', () => {
    const { container } = render(<MappingBadge sourceName="" targetName="" onTargetClick={() => undefined} />);
    const blank = container.querySelector('.mapping-source') as HTMLElement;
    expect(blank.getAttribute('aria-hidden')).toBe('true');
    expect(blank.textContent).toBe('');
    expect(screen.getByRole('button', { name: 'Assign CJA Code' }).title).toBe('');
  });
});
