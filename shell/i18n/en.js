// English interface texts, keyed by lower-case words joined with underscores.
export const en = {
  save: 'Save',
  cancel: 'Cancel',
  back: 'Back',
  delete: 'Delete',
  search: 'Search',
  today: 'Today',
  confirm: 'Confirm',
  items_selected: '{count} selected',
};
