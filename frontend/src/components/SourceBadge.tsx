import { ImportSources } from '../constants';

// Our own badge for each billing program that slips are imported from: its initials on a tile of
// its colour, with its name beside.
const badges: Record<string, { name: string; initials: string; colour: string }> = {
  [ImportSources.BillingsPro]: { name: 'Billings Pro', initials: 'BP', colour: '#3b5998' },
  [ImportSources.Clio]: { name: 'Clio', initials: 'Cl', colour: '#0e7c86' },
  [ImportSources.SageTimeslips]: { name: 'Sage Timeslips', initials: 'ST', colour: '#2e8540' },
  [ImportSources.TimeSolv]: { name: 'TimeSolv', initials: 'TS', colour: '#c05621' },
  [ImportSources.Excel]: { name: 'Excel', initials: 'XL', colour: '#1d6f42' },
};

// The initials and colour of a program's badge, for pictures that draw it themselves.
export function sourceMark(source: string): { name: string; initials: string; colour: string } | undefined {
  return badges[source];
}

export function sourceName(source: string): string {
  return badges[source]?.name ?? '';
}

// A decorative badge is hidden from screen readers: the control around it names the program.
export function SourceBadge({ source, height = 36, decorative = false }: { source: string; height?: number; decorative?: boolean }) {
  const badge = badges[source];
  if (!badge) return null;
  const width = Math.round(height * 4.4);
  return (
    <svg
      className="source-badge"
      width={width}
      height={height}
      viewBox="0 0 176 40"
      role={decorative ? undefined : 'img'}
      aria-label={decorative ? undefined : badge.name}
      aria-hidden={decorative ? true : undefined}
      xmlns="http://www.w3.org/2000/svg"
    >
      <rect x="1" y="1" width="38" height="38" rx="8" fill={badge.colour} />
      <text x="20" y="26" textAnchor="middle" fontFamily="Montserrat, sans-serif" fontSize="15" fontWeight="600" fill="#fff">
        {badge.initials}
      </text>
      <text x="48" y="26" fontFamily="Montserrat, sans-serif" fontSize="15" fontWeight="600" fill="#333">
        {badge.name}
      </text>
    </svg>
  );
}
