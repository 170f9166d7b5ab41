import { CheckBeforeSubmitting, MappingSteps, UploadSteps } from './MappingSteps';
import { ImportSources } from '../../constants';
import {
  CategoryListPicture,
  QuorvelImportPicture,
  ExportTemplatePicture,
  FileMenuExportPicture,
  ReportClientPicture,
  SaveCsvPicture,
  TimekeeperPicture,
} from './pictures';

// Sage Timeslips exports one client's slips to a CSV file through a slip listing template.
export function SageTimeslipsGuide() {
  return (
    <div className="guide">
      <h5 className="guide-step">1. Set up your categories</h5>
      <p>
        In the TIME tab create one activity for each CJA time category, and in the EXPENSES tab one expense for each
        kind of CJA expense. Use them on every slip you record.
      </p>
      <CategoryListPicture tabs={['TIME', 'EXPENSES']} active="TIME" />
      <h5 className="guide-step">2. Export the client&apos;s slips</h5>
      <p>Open the File menu and choose Export, then Slips.</p>
      <FileMenuExportPicture />
      <p>
        The first time, create an export template with the slip listing layout and the fields shown. You only do this
        once; later exports reuse it.
      </p>
      <ExportTemplatePicture />
      <h5 className="guide-step">3. Choose the template and the client</h5>
      <p>In the report entry, select your slip listing template and the client whose slips you are billing.</p>
      <ReportClientPicture />
      <h5 className="guide-step">4. Choose the time keeper</h5>
      <p>Select yourself as the time keeper, so that only your slips are exported.</p>
      <TimekeeperPicture />
      <h5 className="guide-step">5. Save the CSV file</h5>
      <p>
        Save the file with the .csv ending. Make sure &ldquo;Export column titles&rdquo; is ticked: Quorvel finds each
        value by its column title and cannot read a file without them.
      </p>
      <SaveCsvPicture />
      <h5 className="guide-step">6. Import and map the codes</h5>
      <p>Choose Sage Timeslips above, select the saved file and press Import.</p>
      <QuorvelImportPicture source={ImportSources.SageTimeslips} file="/home/you/Documents/Doe-slips.csv" slips={14} />
      <MappingSteps />
      <h5 className="guide-step">7. Enter the bill into eVoucher</h5>
      <ol className="guide-steps">
        <UploadSteps />
      </ol>
      <CheckBeforeSubmitting />
    </div>
  );
}
