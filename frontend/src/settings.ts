// The parts of the program's settings that the pages read.
export interface Court {
  id: string;
  name: string;
  url: string;
}

export interface ApplicationSettings {
  systemSettings?: { appellateCourts?: Court[]; districtCourts?: Court[] };
  userSettings?: {
    appellateCourt?: Partial<Court>;
    districtCourt?: Partial<Court>;
    enableDiagnostics?: boolean;
    // Whether the user has read the data-security notice that opens the program.
    dataNoticeAcknowledged?: boolean;
    mappings?: Record<string, Record<string, string> | null>;
  };
}

function hasUrl(court: Partial<Court> | undefined): boolean {
  return typeof court?.url === 'string' && court.url !== '';
}

export function courtsSet(settings: ApplicationSettings | null | undefined): boolean {
  return hasUrl(settings?.userSettings?.appellateCourt) && hasUrl(settings?.userSettings?.districtCourt);
}

export interface MappingRow {
  slipType: string;
  category: string;
  code: string;
}

// One row per remembered mapping, slip type by slip type, in the order the program listed them.
export function mappingRows(mappings: Record<string, Record<string, string> | null> | undefined): MappingRow[] {
  const rows: MappingRow[] = [];
  for (const [slipType, categories] of Object.entries(mappings ?? {})) {
    for (const [category, code] of Object.entries(categories ?? {})) rows.push({ slipType, category, code: String(code) });
  }
  return rows;
}
