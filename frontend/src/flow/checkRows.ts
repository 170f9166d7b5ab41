// The rows of a bill's health check: one verified row per clean slip, one row per finding.
export interface AuditFinding {
  level?: string;
  message?: string;
  fixMethod?: string;
}

export interface AuditAnswer {
  serviceResults?: (AuditFinding[] | null)[] | null;
  expenseResults?: (AuditFinding[] | null)[] | null;
}

export type SlipKind = 'service' | 'expense';

export interface CheckRow {
  kind: SlipKind;
  identifier: string;
  verified: boolean;
  level?: string;
  message?: string;
  fix?: string;
}

function rowsOf(results: AuditAnswer['serviceResults'], kind: SlipKind, label: string): CheckRow[] {
  const rows: CheckRow[] = [];
  (results ?? []).forEach((findings, i) => {
    const identifier = `${label}${i + 1}`;
    if (!Array.isArray(findings) || findings.length === 0) {
      rows.push({ kind, identifier, verified: true });
      return;
    }
    for (const finding of findings) {
      rows.push({
        kind,
        identifier,
        verified: false,
        level: finding?.level,
        message: finding?.message ?? '',
        fix: finding?.fixMethod,
      });
    }
  });
  return rows;
}

export function checkRows(answer: AuditAnswer | null | undefined): CheckRow[] {
  return [
    ...rowsOf(answer?.serviceResults, 'service', 'Service slip '),
    ...rowsOf(answer?.expenseResults, 'expense', 'Expense slip '),
  ];
}

// Any finding, whatever its level, stands in the way of the upload.
export function allGood(rows: CheckRow[]): boolean {
  return rows.every((row) => row.verified);
}
