// The settings view of both roles: the owner's account and business
// settings, or a branch manager's branch settings. The parts live in
// ./settings/.
import { state } from '../shell/state.js';
import { drawsInMainArea } from '../shell/ui/navigate.js';
import {
  renderOwnerSettings, saveSettings, switchSettingsTab, highlightMissingFields, handleAvatarUpload, removeAvatar,
  applyLiveBrandColor, setInvoiceColorPalette, handleInvoiceLogoUpload, removeInvoiceLogo,
} from './settings/owner.js';
import { renderBranchSettings as drawBranchSettings, autoSaveBranchSettings, handleBranchAvatarUpload, removeBranchAvatar } from './settings/branch.js';
import {
  togglePasswordChangeForm, togglePasswordInputVisibility, handleUpdateSecurityPassword, handleSendPasswordResetEmail,
  renderBackupSuite, generateFullBusinessBackup, openAccountDeletionModal, submitAccountDeletion,
  openAccountReactivationModal, confirmReactivateAccount,
} from './settings/account.js';

/** Draws the view into the main area; context.tab opens a tab, context.open a form. */
export function render(container, context = {}) {
  if (state.role === 'branch') return drawBranchSettings(container);
  return renderOwnerSettings(container, context);
}

export const renderSettings = drawsInMainArea((c) => renderOwnerSettings(c));
export const renderBranchSettings = drawsInMainArea((c) => drawBranchSettings(c));

Object.assign(window, {
  renderSettings, switchSettingsTab, saveSettings, highlightMissingFields, handleAvatarUpload, removeAvatar,
  applyLiveBrandColor, setInvoiceColorPalette, handleInvoiceLogoUpload, removeInvoiceLogo,
  togglePasswordChangeForm, togglePasswordInputVisibility, handleUpdateSecurityPassword, handleSendPasswordResetEmail,
  renderBackupSuite, generateFullBusinessBackup, openAccountDeletionModal, submitAccountDeletion,
  openAccountReactivationModal, confirmReactivateAccount,
  renderBranchSettings, autoSaveBranchSettings, handleBranchAvatarUpload, removeBranchAvatar,
});
