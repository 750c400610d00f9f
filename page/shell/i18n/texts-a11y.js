// Interface texts that stayed English in Kiswahili across the built views:
// placeholders, badges, the report catalogue, payment names, categories,
// role options and the texts the system writes into records whose pattern
// it knows. Each key maps to [English, Kiswahili], in the words of
// texts-a.js and texts-b.js (stoku, tawi, mauzo, ombi ...).
export const TEXTS_A11Y = {
  // placeholders
  ph_eg_n: ['e.g. {n}', 'mf. {n}'],
  br_name_ph: ['e.g. WESTSIDE BRANCH', 'mf. TAWI LA MAGHARIBI'],
  br_location_ph: ['e.g. 123 Main St', 'mf. Mtaa wa Uhuru 123'],
  cs_unit_ph: ['pcs', 'vipande'],
  cs_dispatch_notes_ph: ['e.g. Regular weekly restock', 'mf. Ujazaji wa kawaida wa kila wiki'],
  cs_return_notes_ph: ['e.g. Excess stock recall, central consolidation', 'mf. Kurudisha stoku ya ziada, kuunganisha stoo kuu'],
  cs_transfer_notes_ph: ['e.g. Demand rebalancing between branches', 'mf. Kusawazisha mahitaji kati ya matawi'],
  // accessible names that start with the visible text
  inv_restock_named: ['Restock + {name}', 'Ongeza Stoku + {name}'],
  // the calendar's weekday heads (Sunday first)
  cal_su: ['Su', 'Jpi'],
  cal_mo: ['Mo', 'Jtt'],
  cal_tu: ['Tu', 'Jnn'],
  cal_we: ['We', 'Jtn'],
  cal_th: ['Th', 'Alh'],
  cal_fr: ['Fr', 'Iju'],
  cal_sa: ['Sa', 'Jmo'],
  // the sync badge
  net_n_waiting: ['{n} waiting', '{n} zinasubiri'],
  // standard position titles (stored in English)
  title_sales_associate: ['Sales Associate', 'Muuzaji'],
  title_store_manager: ['Store Manager', 'Meneja wa Duka'],
  title_cashier: ['Cashier', 'Keshia'],
  title_accountant: ['Accountant / Finance Officer', 'Mhasibu / Afisa wa Fedha'],
  title_inventory: ['Inventory Specialist', 'Mtaalamu wa Stoku'],
  title_supervisor: ['Branch Supervisor', 'Msimamizi wa Tawi'],
  title_general_staff: ['General Staff', 'Mfanyakazi wa Jumla'],
  title_staff: ['Staff', 'Mfanyakazi'],
  title_employee: ['Employee', 'Mwajiriwa'],
  // the role matrix
  roles_allowed: ['ALLOWED', 'IMERUHUSIWA'],
  roles_denied: ['DENIED', 'IMEKATALIWA'],
  // status codes without a word of their own
  status_cancelled: ['Cancelled', 'Imeghairiwa'],
  priority_urgent: ['Urgent', 'Dharura'],
  // the restock page
  cs_reference_ph: ['e.g. INV-2026-8902 / Delivery Note', 'mf. INV-2026-8902 / Hati ya Kupokea'],
  cs_account_option: ['{name} ({type} · Bal: {balance})', '{name} ({type} · Salio: {balance})'],
  cs_account: ['Account', 'Akaunti'],
  // inventory categories (stored in English)
  cat_general: ['General', 'Jumla'],
  cat_electronics: ['Electronics', 'Vifaa vya Umeme'],
  cat_clothing: ['Clothing', 'Mavazi'],
  cat_groceries: ['Groceries', 'Vyakula na Mahitaji'],
  cat_home_garden: ['Home & Garden', 'Nyumbani na Bustani'],
  cat_health_beauty: ['Health & Beauty', 'Afya na Urembo'],
  cat_stationery: ['Stationery', 'Vifaa vya Ofisi'],
  cat_services: ['Services', 'Huduma'],
  cat_other: ['Other', 'Nyingine'],
  // the manager's name in the header
  role_manager_suffix: ['(Manager)', '(Meneja)'],
  // the restock page's product options
  cs_opt_out: ['OUT OF STOCK', 'IMEISHA'],
  cs_opt_low: ['LOW STOCK: {n}/{min}', 'STOKU NDOGO: {n}/{min}'],
  cs_opt_stock: ['Stock: {n}', 'Stoku: {n}'],
  // the kind of record a request is about
  req_kind_general: ['general', 'jambo la jumla'],
  req_kind_sale: ['sale', 'mauzo'],
  req_kind_expense: ['expense', 'matumizi'],
  req_kind_inventory: ['inventory', 'stoku'],
  // texts written into records, shown in the reader's language
  req_subj_sale: ['Sale Approval Request: {total} ({customer})', 'Ombi la Idhini ya Mauzo: {total} ({customer})'],
  req_subj_expense: ['Expense Approval Request: {amount} ({category})', 'Ombi la Idhini ya Matumizi: {amount} ({category})'],
  req_subj_stock_updated: ['New Stock Request: {name} (Updated)', 'Ombi la Stoku Mpya: {name} (Limesasishwa)'],
  req_subj_stock: ['New Stock Request: {name}', 'Ombi la Stoku Mpya: {name}'],
  req_msg_sale: ['Branch requested approval to record sale of {items}. Payment: {payment}. Total: {total}.', 'Tawi limeomba idhini ya kurekodi mauzo ya {items}. Malipo: {payment}. Jumla: {total}.'],
  req_msg_expense: ['Branch requested approval for expense: {what}. Category: {category}. Amount: {amount}.', 'Tawi limeomba idhini ya matumizi: {what}. Kundi: {category}. Kiasi: {amount}.'],
  req_msg_stock: ['Requesting to add {qty} units of {name}. Supplier: {supplier}. Total Cost Basis: {cost}', 'Inaomba kuongeza vipande {qty} vya {name}. Msambazaji: {supplier}. Gharama ya Jumla: {cost}'],
  note_opening_main: ['Opening main store stock', 'Stoku ya mwanzo ya stoo kuu'],
  note_opening: ['Opening stock', 'Stoku ya mwanzo'],
  note_opening_new: ['Opening stock of a new item', 'Stoku ya mwanzo ya bidhaa mpya'],
  note_sale_deleted: ['Sale deleted: stock restored', 'Mauzo yamefutwa: stoku imerudishwa'],
  req_general_inquiry: ['General Inquiry', 'Swali la Jumla'],
};
