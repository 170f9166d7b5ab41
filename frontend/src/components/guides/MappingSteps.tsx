import { CodeMappingPicture } from './pictures';

// How the categories of an imported file become CJA codes; the same for every billing program.
export function MappingSteps() {
  return (
    <>
      <p>
        After the import, every slip whose category has no CJA code yet shows a red &ldquo;Assign CJA Code&rdquo;
        button. Click it and choose the CJA code that the category stands for: the code is given to every slip of that
        category in the bill, and the button turns green with the code&apos;s name.
      </p>
      <CodeMappingPicture />
      <p>
        Quorvel remembers each category&apos;s code, so slips of the same category are coded on their own in every
        later bill. Remembered codes can be removed under Settings.
      </p>
    </>
  );
}

// What is left after the slips are in: court, secure browser, log-in, and a last check.
export function UploadSteps() {
  return (
    <>
      <li>
        Continue to the next steps: choose the court, launch the secure browser and log in to eVoucher. You type your
        credentials into the eVoucher site itself; Quorvel never sees or stores them.
      </li>
      <li>Pick the appointment and voucher, and let Quorvel enter the slips line by line.</li>
    </>
  );
}

export function CheckBeforeSubmitting() {
  return (
    <p className="guide-note">
      <i className="bi bi-exclamation-circle me-2" aria-hidden="true" />
      Quorvel saves the voucher as a draft. Check every slip in eVoucher before you submit the bill.
    </p>
  );
}
