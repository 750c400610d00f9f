// The named global operations of the built features, which consoles,
// scripts and page markup call by name: every one is a function as soon as
// the application is signed in and has loaded its views, before any view or
// form that owns it has been opened (features that load on first use
// publish a face that loads them, page/shell/lazy-faces.js).
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from '../support/browser.mjs';
import { registerThroughPage } from '../support/shell-flows.mjs';
import { pageSession } from '../support/page-session.mjs';

const PAGE = process.env.ORVANTA_TEST_PAGE;
const skip = !PAGE ? 'needs ORVANTA_TEST_PAGE (a stack of scripts/run-tests.mjs)' : false;
const stamp = `${Date.now().toString(36)}${Math.floor(Math.random() * 1e6).toString(36)}`;

const OPERATIONS = [
  'addItemToAssetsBatch', 'addItemToCapitalBatch', 'addItemToLoanBatch', 'addSaleCartItem',
  'addSaleCartItemFromQuickBar', 'adjustBranchItemQuickRestock', 'applyBranchItemQuickRestock', 'applyTimeframePreset',
  'approveReset', 'autoFillSKU', 'bulkDeleteSelectedCustomers', 'bulkDeleteSelectedExpenses',
  'bulkDeleteSelectedLoans', 'bulkDeleteSelectedSales', 'bulkTagSelectedSales', 'cancelBranchRequest',
  'changeCustomersPage', 'changeExpensesPage', 'changeInventoryPage', 'changeLoansPage', 'changeSalesPage',
  'changeStaffPage', 'checkAndShowQuickOpenTillModal', 'clearAssetsBatchList', 'clearCapitalBatchList',
  'clearLoanBatchList', 'clearSaleCart', 'clockOutStaff', 'closeQuickTillModal', 'confirmSignOut', 'deleteAsset',
  'deleteAttendance', 'deleteBranchRow', 'deleteCapitalAccount', 'deleteLoan', 'deletePayrollEntry', 'deleteShift',
  'deleteSingleCentralItem', 'denyReset', 'downloadBarcodeImage', 'downloadCustomersCSVTemplate',
  'downloadExpensesCSVTemplate', 'downloadFullBusinessDataArchive', 'downloadSpecificReport',
  'downloadSpecificReportCsv', 'downloadStockSheetPDF', 'editBranchComment', 'editBranchRequest',
  'filterCentralInventoryList', 'filterOwnerStaff', 'filterSaleCustomers', 'filterStockMovementsTable',
  'formatProductRestockOptions', 'formatReportDisplayDate', 'generateAutoSKU', 'handleAddCustomer', 'handleAddExpense',
  'handleAddInventoryItem', 'handleAddLoan', 'handleAddSale', 'handleAddStaff', 'handleBarcodeScan',
  'handleEditBranch', 'handleEditCustomer', 'handleEditExpense', 'handleEditGeneralRequest',
  'handleEditInventoryAddRequest', 'handleEditLoan', 'handleEditSale', 'handleEditStaff', 'handleExecuteHRAction',
  'handleGeneratePDFReport', 'handleInventorySearchInput', 'handlePasswordReset', 'handlePayrollStaffSelect',
  'handleRequestAction', 'handleRequestAttention', 'handleResetManagerPassword', 'handleSaveAssetBatch',
  'handleSaveBranchPreferences', 'handleSaveCapitalAccountBatch', 'handleSaveCapitalTransaction',
  'handleSaveLoanBatch', 'handleSaveLoanRepayment', 'handleSaveMaintenance', 'handleSaveOwnerStaff',
  'handleUpdatePassword', 'importCustomersCSV', 'importExpensesCSV', 'login', 'logout', 'markPayrollPaid',
  'onBranchDetailsSearch', 'onBranchItemQuickRestockInput', 'onSaleProductChange', 'openAddSaleModal',
  'openAdminResponseModal', 'openAttendanceModal', 'openBranchPreferencesModal', 'openBranchProductDetailsView',
  'openBranchStaffDetailModal', 'openCashTxModal', 'openCentralDispatchView', 'openCentralItemModal',
  'openCentralRestockView', 'openCreateRoleModal', 'openCustomerTagModal', 'openDetailsModal', 'openDispatchModal',
  'openDownloadReportsModal', 'openDrawerSession', 'openEditCentralItemModal', 'openExpensesTagModal',
  'openHRActionModal', 'openInventoryTagModal', 'openLoansTagModal', 'openLoyaltyModal', 'openOwnerAddStaffModal',
  'openPartialPaymentView', 'openQuickTillModal', 'openRequestModal', 'openRestockRequestView',
  'openSetNewPasswordModal', 'populateCentralItemsWithBranchInventory', 'printBarcodeLabel', 'promptSignOut',
  'refreshOwnerReportsView', 'refreshSaleProducts', 'register', 'removeAssetFromBatch',
  'removeCapitalAccountFromBatch', 'removeLoanFromBatch', 'removeSaleCartItem', 'renderAddAssetView',
  'renderAddCapitalAccountView', 'renderAddCapitalTransactionView', 'renderAddLoanRepaymentView', 'renderAddLoanView',
  'renderAddMaintenanceView', 'renderAddPayrollView', 'renderAddShiftView', 'renderAttendanceModule',
  'renderCashDrawerModule', 'renderCustomRoleMatrix', 'renderCustomersModule', 'renderExpensesModule',
  'renderFinancialReports', 'renderLoansModule', 'renderLoyaltyModule', 'renderOwnerAssetsModule',
  'renderOwnerCapitalModule', 'renderOwnerLoansModule', 'renderOwnerStaffModule', 'renderPayrollModule',
  'renderRequestsList', 'renderRequestsModule', 'renderSaleCartTable', 'renderSalesModule', 'renderShiftSummaryModule',
  'renderShiftsModule', 'renderStaffModule', 'renderStockStatusBadge', 'renderTillReconciliationView',
  'requestPinReset', 'saveCentralItem', 'saveNewCustomRole', 'selectSaleCustomer', 'setAssetsListFilter',
  'setAssetsSearch', 'setBranchDetailsTab', 'setCapitalListFilter', 'setCapitalSearch', 'setInventoryActiveTab',
  'setLoansListFilter', 'setLoansSearch', 'setLoginRole', 'setQuickTillFloat', 'setSaleMode', 'setSalePriceType',
  'setStockMovementTab', 'setupAdminPasscodeListener', 'shareWhatsAppReceipt', 'shareWhatsAppReceiptByCustomerId',
  'showCentralInventoryModal', 'showStaffDetailModal', 'submitAttendance', 'submitCashTransaction',
  'submitLoyaltyTransaction', 'submitPartialPayment', 'submitPayrollEntry', 'submitQuickOpenTill', 'submitShift',
  'submitShiftSummary', 'submitTillClose', 'toggleBranchAddInvType', 'toggleBranchPinReset', 'toggleCentralItemType',
  'toggleCustomerSelection', 'toggleExpenseSelection', 'toggleHRActionFields', 'toggleInventorySelection',
  'toggleLoanSelection', 'togglePasswordVisibility', 'toggleRegistration', 'toggleReportCustomDates',
  'toggleResetPassword', 'toggleSaleCustomerDropdown', 'toggleSaleSelection', 'toggleSelectAllCustomers',
  'toggleSelectAllExpenses', 'toggleSelectAllInventory', 'toggleSelectAllLoans', 'toggleSelectAllSales',
  'toggleStaffCustomRoleInput', 'triggerOpenTillAction', 'triggerOwnerCsvExport', 'triggerOwnerPdfExport',
  'triggerReportDatePicker', 'unlockAdminPortalUI', 'updateBatchAssetsUI', 'updateBatchCapitalUI',
  'updateBatchLoansUI', 'updateBulkActionBar', 'updateCentralItem', 'updateCustomerBulkActionBar',
  'updateExpenseBulkActionBar', 'updateLoanBulkActionBar', 'updatePaymentPreview', 'updateReportFilter',
  'updateSaleCartItemCustomPrice', 'updateSaleCartItemPriceType', 'updateSaleCartItemQty', 'updateSaleTotal',
  'updateStockTakeVariance', 'updateTillVariancePreview',
  // quotations, invoices and receipts
  'renderQuotationsModule', 'changeQuotationsPage', 'toggleQuotationSelection', 'toggleSelectAllQuotations',
  'updateQuotationBulkActionBar', 'bulkDeleteSelectedQuotations', 'initQuoteModal', 'addQuoteItemRow', 'calcQuoteTotal',
  'handleCreateQuotation', 'updateQuotationStatus', 'downloadQuotationPDF', 'renderOwnerQuotationsModule',
  'renderInvoicesModule', 'switchInvoiceTab', 'updateDocCustomerField', 'addDocItemRow', 'calcDocTotal',
  'toggleDocPaidAmountField', 'createDocumentRecord', 'loadRecentDocuments', 'downloadDocumentPDF', 'shareInvoiceWhatsApp',
  'openUpdateInvoicePaymentModal', 'submitInvoicePayment',
];

let browser;
after(() => browser?.close());

test('every global operation of the built features is published once the owner is signed in', { skip, timeout: 120000 }, async () => {
  browser = await launchBrowser();
  const page = browser.context.pages()[0] || await browser.context.newPage();
  await page.goto(`${PAGE}/app/index.html`);
  await page.waitForSelector('#mainLoginBtn', { state: 'visible' });
  const email = `ops-${stamp}@e2e.orvanta.test`;
  await registerThroughPage(page, { business: 'Operations Traders', email });
  await pageSession(page).signIn('owner', email);
  // View modules publish theirs when they load, which the shell does for
  // every view once it is idle after sign-in; the features that load on
  // first use have their faces from the start.
  const missing = () => page.evaluate((names) => names.filter((n) => typeof window[n] !== 'function'), OPERATIONS);
  let left = await missing();
  for (const until = Date.now() + 30000; left.length && Date.now() < until; left = await missing()) await page.waitForTimeout(200);
  assert.deepEqual(left, []);
  // A face hands its call on: the sale form opens through the published name.
  await page.evaluate(() => window.switchView('sales'));
  await page.evaluate(() => window.openAddSaleModal());
  await page.waitForSelector('#saleForm', { state: 'visible', timeout: 20000 });
});
