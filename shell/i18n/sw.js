// Kiswahili interface texts, the same keys as the English table.
export const sw = {
  save: 'Hifadhi',
  cancel: 'Ghairi',
  back: 'Rudi',
  delete: 'Futa',
  search: 'Tafuta',
  today: 'Leo',
  confirm: 'Thibitisha',
  items_selected: 'Zilizochaguliwa: {count}',
};
