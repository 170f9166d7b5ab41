import { CheckBeforeSubmitting, MappingSteps, UploadSteps } from './MappingSteps';
import { ImportSources } from '../../constants';
import {
  CategoryListPicture,
  QuorvelImportPicture,
  CsvFilePicture,
  ReportDashboardPicture,
  ReportDownloadPicture,
  SlipWithCategoryPicture,
} from './pictures';

// TimeSolv writes the time and expense entries of one client as a CSV report.
export function TimeSolvGuide() {
  return (
    <div className="guide">
      <h3 className="h5 guide-step">1. Set up your categories</h3>
      <p>
        In the TIME tab add one category for each CJA time category, and in the EXPENSES tab one for each kind of CJA
        expense.
      </p>
      <CategoryListPicture tabs={['TIME', 'EXPENSES']} active="EXPENSES" />
      <p>Pick one of those categories on every entry you record.</p>
      <SlipWithCategoryPicture />
      <h3 className="h5 guide-step">2. Run the report</h3>
      <p>
        Open the Report Dashboard and choose the Time &amp; Expense Entries report. Select the client, the date range
        of the voucher and CSV as the output format, then generate the report.
      </p>
      <ReportDashboardPicture />
      <p>Download the report when it is ready and note where it is saved.</p>
      <ReportDownloadPicture />
      <h3 className="h5 guide-step">3. Check the file</h3>
      <p>Opened in a spreadsheet, the file has the column titles in its first row and one entry on each row below.</p>
      <CsvFilePicture />
      <h3 className="h5 guide-step">4. Import and map the codes</h3>
      <p>Choose TimeSolv above, select the downloaded file and press Import.</p>
      <QuorvelImportPicture source={ImportSources.TimeSolv} file="/home/you/Documents/report.csv" slips={9} />
      <MappingSteps />
      <h3 className="h5 guide-step">5. Enter the bill into eVoucher</h3>
      <ol className="guide-steps">
        <UploadSteps />
      </ol>
      <CheckBeforeSubmitting />
    </div>
  );
}
