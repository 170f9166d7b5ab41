import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Button, Form, InputGroup } from 'react-bootstrap';

const monthNames = [
  'January', 'February', 'March', 'April', 'May', 'June',
  'July', 'August', 'September', 'October', 'November', 'December',
];
const weekdays = ['Su', 'Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa'];

const two = (n: number) => String(n).padStart(2, '0');

// MM/dd/yyyy in the local time zone, whatever the locale.
export function formatPickerDate(date: Date): string {
  return `${two(date.getMonth() + 1)}/${two(date.getDate())}/${String(date.getFullYear()).padStart(4, '0')}`;
}

// Reads M/d/yyyy (one or two digits for month and day, four for the year) as local midnight of
// that day; null for anything else, including days the month does not have.
export function parsePickerDate(text: string): Date | null {
  const match = /^\s*(\d{1,2})\/(\d{1,2})\/(\d{4})\s*$/.exec(text);
  if (!match) return null;
  const [month, day, year] = [Number(match[1]), Number(match[2]), Number(match[3])];
  if (year < 1000 || month < 1 || month > 12 || day < 1) return null;
  const date = new Date(year, month - 1, day);
  return date.getMonth() === month - 1 && date.getDate() === day ? date : null;
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

// The six weeks shown for a month, Sunday first.
function monthGrid(year: number, month: number): Date[] {
  const first = new Date(year, month, 1);
  return Array.from({ length: 42 }, (_, i) => new Date(year, month, 1 - first.getDay() + i));
}

// A date field that always holds a valid day: a whole day typed counts at once, and text that is
// no date is replaced by the last valid day when the field is left (or on Enter). The calendar picks a day at local
// midnight.
export function DatePicker(props: { id: string; value: Date; onChange: (date: Date) => void }) {
  const [text, setText] = useState(formatPickerDate(props.value));
  const [open, setOpen] = useState(false);
  const [shown, setShown] = useState({ year: props.value.getFullYear(), month: props.value.getMonth() });
  const box = useRef<HTMLDivElement>(null);
  // The day last taken from the text as it was typed: the text is left as the user has it.
  const typed = useRef<Date | null>(null);

  useEffect(() => {
    if (typed.current !== props.value) setText(formatPickerDate(props.value));
  }, [props.value]);

  useEffect(() => {
    if (!open) return;
    const away = (event: MouseEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', away);
    return () => document.removeEventListener('mousedown', away);
  }, [open]);

  const commit = () => {
    const date = parsePickerDate(text);
    if (date && !sameDay(date, props.value)) props.onChange(date);
    else setText(formatPickerDate(props.value));
  };

  const toggle = () => {
    if (!open) setShown({ year: props.value.getFullYear(), month: props.value.getMonth() });
    setOpen(!open);
  };

  const step = (by: number) => {
    const next = new Date(shown.year, shown.month + by, 1);
    setShown({ year: next.getFullYear(), month: next.getMonth() });
  };

  const pick = (day: Date) => {
    props.onChange(day);
    setText(formatPickerDate(day));
    setOpen(false);
  };

  // Escape closes the calendar without closing the dialog around it.
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape' && open) {
      event.stopPropagation();
      setOpen(false);
    }
  };

  const today = new Date();
  return (
    <div className="date-picker" ref={box} onKeyDown={onKeyDown}>
      <InputGroup>
        <Form.Control
          id={props.id}
          type="text"
          inputMode="numeric"
          placeholder="MM/dd/yyyy"
          autoComplete="off"
          value={text}
          onChange={(event) => {
            setText(event.target.value);
            // A whole day counts at once, so the day typed is the one saved even before the field
            // is left.
            const date = parsePickerDate(event.target.value);
            if (date && !sameDay(date, props.value)) {
              typed.current = date;
              props.onChange(date);
            }
          }}
          onBlur={commit}
          onKeyDown={(event) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              commit();
            }
          }}
        />
        <Button variant="outline-secondary" aria-label="Choose date" aria-expanded={open} onClick={toggle}>
          <i aria-hidden="true" className="bi bi-calendar3" />
        </Button>
      </InputGroup>
      {open && (
        <div className="date-picker-calendar" role="group" aria-label="Calendar">
          <div className="calendar-head">
            <button type="button" className="icon-button" aria-label="Previous month" onClick={() => step(-1)}>
              <i aria-hidden="true" className="bi bi-chevron-left" />
            </button>
            <span className="calendar-title">{`${monthNames[shown.month]} ${shown.year}`}</span>
            <button type="button" className="icon-button" aria-label="Next month" onClick={() => step(1)}>
              <i aria-hidden="true" className="bi bi-chevron-right" />
            </button>
          </div>
          <div className="calendar-grid">
            {weekdays.map((day) => (
              <span key={day} className="calendar-weekday">
                {day}
              </span>
            ))}
            {monthGrid(shown.year, shown.month).map((day) => {
              const classes = ['calendar-day'];
              if (day.getMonth() !== shown.month) classes.push('other-month');
              if (sameDay(day, today)) classes.push('today');
              if (sameDay(day, props.value)) classes.push('selected');
              return (
                <button
                  type="button"
                  key={day.getTime()}
                  className={classes.join(' ')}
                  aria-label={`${monthNames[day.getMonth()]} ${day.getDate()}, ${day.getFullYear()}`}
                  aria-pressed={sameDay(day, props.value)}
                  onClick={() => pick(day)}
                >
                  {day.getDate()}
                </button>
              );
            })}
          </div>
        </div>
      )}
    </div>
  );
}
