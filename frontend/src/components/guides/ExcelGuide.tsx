import { Button } from 'react-bootstrap';
import { VoucherTypes } from '../../constants';
import { voucherTypeText } from '../../display';
import { SavedNoticeAlert, type SavedNotice } from '../SupportDetail';

export const templateVoucherTypes: readonly string[] = [
  VoucherTypes.CJA20,
  VoucherTypes.CJA21,
  VoucherTypes.CJA30,
  VoucherTypes.CJA31,
];

function templateLinkId(voucherType: string): string {
  return `download-${voucherType.replace('-', '').toLowerCase()}`;
}

// What the latest download of a template did: where the template was saved, or why it could not be
// downloaded.
export interface TemplateNotice extends SavedNotice {
  voucherType: string;
}

function TemplateLink(props: { voucherType: string; onDownload: () => void }) {
  return (
    <Button id={templateLinkId(props.voucherType)} variant="link" className="template-link" onClick={props.onDownload}>
      <i className="bi bi-download me-2" aria-hidden="true" />
      {`${voucherTypeText(props.voucherType)} Excel Template`}
    </Button>
  );
}

// How to fill one of our workbook templates; the four blank templates are downloaded from here, and
// the latest download says below the links where it saved its template or why it failed, until it
// is dismissed or another download starts.
export function ExcelGuide(props: {
  notice: TemplateNotice | null;
  onDownload: (voucherType: string) => void;
  onDismissNotice: () => void;
}) {
  const notice = props.notice;
  return (
    <div className="guide">
      <h3 className="h5 guide-step">1. Download one of our Excel Template Files</h3>
      <p>
        Choose the template for the voucher you are preparing. It is saved to your Downloads folder, ready to open in
        Excel.
      </p>
      <div className="template-links">
        {templateVoucherTypes.map((voucherType) => (
          <TemplateLink key={voucherType} voucherType={voucherType} onDownload={() => props.onDownload(voucherType)} />
        ))}
      </div>
      {notice && <SavedNoticeAlert notice={notice} className="template-notice" onDismiss={props.onDismissNotice} />}
      <h3 className="h5 guide-step">2. Add your slips &amp; Save as Excel Workbook</h3>
      <p>
        Enter your time on the service sheet and your costs on the expense sheet, one slip per row, keeping the column
        headings as they are. When you are done, use Save As and pick the file type &ldquo;Excel Workbook
        (.xlsx)&rdquo;; other formats cannot be read.
      </p>
      <h3 className="h5 guide-step">3. Select the workbook</h3>
      <p>
        Click the &ldquo;Select Export File&rdquo; button (the folder above), choose the workbook you saved in step 2
        and press Import. The number of slips found in it is shown beside the file name before anything is imported.
      </p>
    </div>
  );
}
