import { useRef } from 'react';
import { Button, Overlay, Popover } from 'react-bootstrap';
import { VoucherTypes } from '../../constants';
import { voucherTypeText } from '../../display';

export const templateVoucherTypes: readonly string[] = [
  VoucherTypes.CJA20,
  VoucherTypes.CJA21,
  VoucherTypes.CJA30,
  VoucherTypes.CJA31,
];

function templateLinkId(voucherType: string): string {
  return `download-${voucherType.replace('-', '').toLowerCase()}`;
}

// One template link, with the notice above it that its workbook has been saved.
function TemplateLink(props: { voucherType: string; noticeShown: boolean; onDownload: () => void }) {
  const target = useRef<HTMLButtonElement>(null);
  const id = templateLinkId(props.voucherType);
  const name = voucherTypeText(props.voucherType);
  return (
    <>
      <Button ref={target} id={id} variant="link" className="template-link" onClick={props.onDownload}>
        <i className="bi bi-download me-2" aria-hidden="true" />
        {`${name} Excel Template`}
      </Button>
      <Overlay target={target} show={props.noticeShown} placement="top" transition={false}>
        <Popover id={`${id}-notice`} className="template-notice">
          <Popover.Body>{`Your ${name} template has been downloaded to your Downloads folder.`}</Popover.Body>
        </Popover>
      </Overlay>
    </>
  );
}

// How to fill one of our workbook templates; the four blank templates are downloaded from here.
export function ExcelGuide(props: { notices: Record<string, boolean>; onDownload: (voucherType: string) => void }) {
  return (
    <div className="guide">
      <h3 className="h5 guide-step">1. Download one of our Excel Template Files</h3>
      <p>
        Choose the template for the voucher you are preparing. It is saved to your Downloads folder, ready to open in
        Excel.
      </p>
      <div className="template-links">
        {templateVoucherTypes.map((voucherType) => (
          <TemplateLink
            key={voucherType}
            voucherType={voucherType}
            noticeShown={props.notices[voucherType] ?? false}
            onDownload={() => props.onDownload(voucherType)}
          />
        ))}
      </div>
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
