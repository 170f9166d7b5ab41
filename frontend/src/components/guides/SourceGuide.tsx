import { ImportSources } from '../../constants';
import { BillingsProGuide } from './BillingsProGuide';
import { ClioGuide } from './ClioGuide';
import { ExcelGuide, type TemplateNotice } from './ExcelGuide';
import { SageTimeslipsGuide } from './SageTimeslipsGuide';
import { TimeSolvGuide } from './TimeSolvGuide';

// The export guide of the chosen program.
export function SourceGuide(props: {
  source: string;
  notice: TemplateNotice | null;
  onDownload: (voucherType: string) => void;
  onDismissNotice: () => void;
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
      return <ExcelGuide notice={props.notice} onDownload={props.onDownload} onDismissNotice={props.onDismissNotice} />;
    default:
      return null;
  }
}
