import { useEffect, useState } from 'react';
import { GetCJACodes } from './api';
import { SlipTypes } from './constants';

export interface CJACodeEntry {
  Code: string;
  DisplayText: string;
}

// The catalogue's text of each CJA code, by the code the program stores ("ServicesMotionHours" ->
// "In-Court - c. Motion Hearings"). A code missing from the catalogue shows as itself.
export type CodeNames = ReadonlyMap<string, string>;

export function codeName(names: CodeNames, code: string): string {
  return names.get(code) ?? code;
}

// Both catalogues, read once per page; until they arrive (or if they cannot be read) codes show as
// stored.
export function useCodeNames(): CodeNames {
  const [names, setNames] = useState<CodeNames>(new Map());
  useEffect(() => {
    let live = true;
    const lists = [SlipTypes.Service, SlipTypes.Expense].map((slipType) =>
      GetCJACodes<CJACodeEntry[] | null>(slipType).then((codes) => codes ?? []),
    );
    Promise.all(lists).then(
      (catalogues) => {
        if (live) setNames(new Map(catalogues.flat().map((entry) => [entry.Code, entry.DisplayText])));
      },
      (error) => console.error('GetCJACodes failed', error),
    );
    return () => {
      live = false;
    };
  }, []);
  return names;
}
