// Texts of the approval cards, the branch's item requests and the review mends.
export const TEXTS_REVIEW = {
  req_line_total: ['Line Total', 'Jumla ya Mstari'],
  inv_request_change: ['Request Change', 'Omba Mabadiliko'],
  inv_request_change_summary: ['Change to item: {name}', 'Mabadiliko ya bidhaa: {name}'],
  inv_master_by_owner: ['Names, codes and prices of items are changed by the owner. Send a request for a change.', 'Majina, misimbo na bei za bidhaa hubadilishwa na mmiliki. Tuma ombi la mabadiliko.'],
};
