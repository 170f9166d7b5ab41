import { ImportSources } from '../../constants';
import { BillingsProGuide } from './BillingsProGuide';
import { ClioGuide } from './ClioGuide';
import { ExcelGuide } from './ExcelGuide';
import { SageTimeslipsGuide } from './SageTimeslipsGuide';
import { TimeSolvGuide } from './TimeSolvGuide';

// The export guide of the chosen program.
export function SourceGuide(props: {
  source: string;
  notices: Record<string, boolean>;
  onDownload: (voucherType: string) => void;
}) {
  switch (props.source) {
    case ImportSources.BillingsPro:
      return <BillingsProGuide />;
    case ImportSources.Clio:
      return <ClioGuide />;
    case ImportSources.SageTimeslips:
      return <SageTimeslipsGuide />;
    case ImportSources.TimeSolv:
      return <TimeSolvGuide />;
    case ImportSources.Excel:
      return <ExcelGuide notices={props.notices} onDownload={props.onDownload} />;
    default:
      return null;
  }
}
