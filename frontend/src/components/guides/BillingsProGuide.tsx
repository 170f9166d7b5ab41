import { SlipListExportPicture } from './pictures';

// Billings Pro writes its slips to a tab-separated text file that Quorvel reads as it is.
export function BillingsProGuide() {
  return (
    <div className="guide">
      <p>Billings Pro and Quorvel work well together: one export from the slip list is all it takes.</p>
      <ol className="guide-steps">
        <li>In the slip list, highlight all the slips you want to bill for the client.</li>
        <li>Right-click the highlighted slips and export them to a text file.</li>
        <li>Note the folder and name the text file was saved under.</li>
        <li>Come back to Quorvel, choose that file with the folder button above and press Import: the slips go straight into this bill.</li>
      </ol>
      <SlipListExportPicture />
    </div>
  );
}
