// The id under which the PDF open-mode dialog joins the frame's dialogs.
export const PDF_READER_CHOICE_DIALOG = 'pdf-reader-choice'
