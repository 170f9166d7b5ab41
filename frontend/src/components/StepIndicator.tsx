export const Steps = ['Add Slips', 'Health Check', 'Profile', 'Assign', 'Process Slips', 'Review'] as const;

// The active step of a bill that has been through every step: all are ticked off, none is current.
export const AllStepsDone = Steps.length + 1;

export type StepState = 'passed' | 'active' | 'plain';

export function stepState(step: number, activeStep: number): StepState {
  if (step < activeStep) return 'passed';
  return step === activeStep ? 'active' : 'plain';
}

// The six steps from a bill's slips to its voucher, with the ones done ticked off.
export function StepIndicator({ activeStep }: { activeStep: number }) {
  return (
    <ol className="step-indicator" aria-label="Steps">
      {Steps.map((label, i) => {
        const number = i + 1;
        const state = stepState(number, activeStep);
        return (
          <li key={label} className={`step step-${state}`} data-state={state} aria-current={state === 'active' ? 'step' : undefined}>
            <span className="step-number">{state === 'passed' ? <i aria-hidden="true" className="bi bi-check-lg" aria-label="done" /> : number}</span>
            <span className="step-label">{label}</span>
            {state === 'passed' && <span className="visually-hidden"> (done)</span>}
          </li>
        );
      })}
    </ol>
  );
}
