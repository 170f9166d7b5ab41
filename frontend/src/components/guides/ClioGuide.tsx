import { MappingSteps } from './MappingSteps';
import {
  ActivitiesTabPicture,
  CategoryListPicture,
  ExportOptionsPicture,
  MatterListPicture,
  SlipWithCategoryPicture,
} from './pictures';

// Clio exports the activities of one matter as a CSV file.
export function ClioGuide() {
  return (
    <div className="guide">
      <h3 className="h5 guide-step">1. Open the matter</h3>
      <p>In the list of matters, click the matter whose time and expenses you are billing.</p>
      <MatterListPicture />
      <h3 className="h5 guide-step">2. Export its activities</h3>
      <p>Open the matter&apos;s Activities tab and click Export.</p>
      <ActivitiesTabPicture />
      <h3 className="h5 guide-step">3. Choose the export options</h3>
      <p>
        Pick CSV as the format and tick both time entries and expense entries, limited to entries that are not billed
        yet, as shown. Then export and note where the file is saved.
      </p>
      <ExportOptionsPicture />
      <p className="guide-note">
        <i className="bi bi-info-circle me-2" aria-hidden="true" />
        Once the voucher is done, bill the exported entries in Clio as well, so that the next export does not pick them
        up a second time.
      </p>

      <h3 className="h5 guide-step">Time and Expense Codes in Clio:</h3>
      <p>
        Set up one activity category for each CJA time category (court hearings, interviews and conferences, records,
        research and writing, travel, and so on) and one expense category for each kind of CJA expense. The names are
        yours to choose; short forms such as &ldquo;Crt&rdquo; or &ldquo;Rsch&rdquo; work just as well.
      </p>
      <CategoryListPicture />
      <p>Give every time entry and expense one of those categories as you record it.</p>
      <SlipWithCategoryPicture />
      <MappingSteps />
    </div>
  );
}
