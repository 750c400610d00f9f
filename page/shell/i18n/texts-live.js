// Interface texts, part four: what the live side of the page shows (notices
// of changes made on other devices, the connection indicator, the update
// banner, the release notes page, the maintenance screen and the resets).
// Each key maps to [English, Kiswahili].
export const TEXTS_LIVE = {
  // Notices of changes made elsewhere
  rt_new_sale: ['New sale at {branch}: {amount}', 'Mauzo mapya {branch}: {amount}'],
  rt_new_request: ['New Request: {subject} from {branch}', 'Ombi Jipya: {subject} kutoka {branch}'],
  rt_access_request: ['New Login Access Request from {branch} ({phone})', 'Ombi Jipya la Kuingia kutoka {branch} ({phone})'],
  rt_branch_commented: ['Branch commented on task: "{message}"', 'Tawi limetoa maoni kwenye kazi: "{message}"'],
  rt_customer_return: ['Customer return submitted: {item} ({reason})', 'Marejesho ya mteja yamewasilishwa: {item} ({reason})'],
  rt_notification: ['{title}: {message}', '{title}: {message}'],
  rt_request_approved: ['Request APPROVED: {subject}', 'Ombi LIMEKUBALIWA: {subject}'],
  rt_request_rejected: ['Request REJECTED: {subject}', 'Ombi LIMEKATALIWA: {subject}'],
  rt_request_updated: ['Request UPDATED: {subject}', 'Ombi LIMESASISHWA: {subject}'],
  rt_request_response: [' - Response: "{response}"', ' - Jibu: "{response}"'],
  rt_new_task: ['New Task Assigned: {title}', 'Kazi Mpya Imekabidhiwa: {title}'],
  rt_owner_commented: ['Owner commented on task: "{message}"', 'Mmiliki ametoa maoni kwenye kazi: "{message}"'],
  rt_new_announcement: ['New Announcement: {title}', 'Tangazo Jipya: {title}'],
  rt_target_updated: ['Sales target updated to {amount}', 'Lengo la mauzo limebadilishwa kuwa {amount}'],
  rt_default_branch: ['Branch', 'Tawi'],
  rt_default_requisition: ['Requisition', 'Ombi la Bidhaa'],
  rt_default_item: ['Item', 'Bidhaa'],
  rt_default_notification: ['Notification', 'Taarifa'],
  rt_default_request: ['Request', 'Ombi'],
  rt_default_task: ['Check task list', 'Angalia orodha ya kazi'],
  rt_default_announcement: ['Notice from management', 'Taarifa kutoka kwa uongozi'],
  // Connection indicator
  net_syncing: ['Syncing...', 'Inasawazisha...'],
  net_sync_failed: ['Sync Failed', 'Usawazishaji Umeshindikana'],
  net_connecting: ['Connecting...', 'Inaunganisha...'],
  // Update banner and release notes
  update_available: ['Updates Available (v{version}): {message}', 'Masasisho Yanapatikana (v{version}): {message}'],
  update_default_message: ['A new application update is ready with latest fixes and performance improvements.', 'Sasisho jipya la programu liko tayari likiwa na marekebisho na maboresho ya hivi karibuni.'],
  update_now: ['Update Now', 'Sasisha Sasa'],
  update_syncing_one: ['Syncing 1 offline item before update...', 'Inatuma kitu 1 cha nje ya mtandao kabla ya kusasisha...'],
  update_syncing_many: ['Syncing {count} offline items before update...', 'Inatuma vitu {count} vya nje ya mtandao kabla ya kusasisha...'],
  update_applying: ['Applying update (v{version})...', 'Inaweka sasisho (v{version})...'],
  release_notes_line: ['Release v{version} • {date}', 'Toleo v{version} • {date}'],
  release_scroll_more: ['Scroll down for more', 'Sogeza chini kwa zaidi'],
  release_proceed: ['Proceed', 'Endelea'],
  release_close: ['Close', 'Funga'],
  release_none: ['No new release notes available at this time', 'Hakuna maelezo mapya ya toleo kwa sasa'],
  // Maintenance screen
  maintenance_title: ['Under Maintenance', 'Matengenezo Yanaendelea'],
  maintenance_body: ['We are currently performing scheduled system updates. We will be back online shortly!', 'Tunafanya masasisho ya mfumo yaliyopangwa. Tutarudi mtandaoni hivi punde!'],
  maintenance_label: ['ORV Platform', 'Jukwaa la ORV'],
  maintenance_retry: ['Retry', 'Jaribu Tena'],
  // Workspace refresh and reset
  updating_workspace: ['Updating your workspace...', 'Inasasisha eneo lako la kazi...'],
  updating_workspace_sub: ['Fetching latest improvements and refreshing cache.', 'Inaleta maboresho mapya na kusasisha akiba.'],
  workspace_updated: ['Workspace Updated!', 'Eneo la Kazi Limesasishwa!'],
  workspace_updated_sub: ['Your workspace is ready with the latest enhancements.', 'Eneo lako la kazi liko tayari na maboresho ya hivi karibuni.'],
  purging_cache: ['Purging all cache, offline storage & sessions...', 'Inafuta akiba yote, hifadhi ya nje ya mtandao na vipindi...'],
  cache_cleared: ['All cache and sessions cleared successfully!', 'Akiba yote na vipindi vimefutwa!'],
  cache_wiped_reloading: ['Cache wiped! Reloading...', 'Akiba imefutwa! Inapakia upya...'],
};
