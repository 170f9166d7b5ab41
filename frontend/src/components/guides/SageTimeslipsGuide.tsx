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
      <h3 className="h5 guide-step">1. Set up your categories</h3>
      <p>
        In the TIME tab create one activity for each CJA time category, and in the EXPENSES tab one expense for each
        kind of CJA expense. Use them on every slip you record.
      </p>
      <CategoryListPicture tabs={['TIME', 'EXPENSES']} active="TIME" />
      <h3 className="h5 guide-step">2. Export the client&apos;s slips</h3>
      <p>Open the File menu and choose Export, then Slips.</p>
      <FileMenuExportPicture />
      <p>
        The first time, create an export template with the slip listing layout and the fields shown. You only do this
        once; later exports reuse it.
      </p>
      <ExportTemplatePicture />
      <h3 className="h5 guide-step">3. Choose the template and the client</h3>
      <p>In the report entry, select your slip listing template and the client whose slips you are billing.</p>
      <ReportClientPicture />
      <h3 className="h5 guide-step">4. Choose the time keeper</h3>
      <p>Select yourself as the time keeper, so that only your slips are exported.</p>
      <TimekeeperPicture />
      <h3 className="h5 guide-step">5. Save the CSV file</h3>
      <p>
        Save the file with the .csv ending. Make sure &ldquo;Export column titles&rdquo; is ticked: Quorvel finds each
        value by its column title and cannot read a file without them.
      </p>
      <SaveCsvPicture />
      <h3 className="h5 guide-step">6. Import and map the codes</h3>
      <p>Choose Sage Timeslips above, select the saved file and press Import.</p>
      <QuorvelImportPicture source={ImportSources.SageTimeslips} file="/home/you/Documents/Doe-slips.csv" slips={14} />
      <MappingSteps />
      <h3 className="h5 guide-step">7. Enter the bill into eVoucher</h3>
      <ol className="guide-steps">
        <UploadSteps />
      </ol>
      <CheckBeforeSubmitting />
    </div>
  );
}
