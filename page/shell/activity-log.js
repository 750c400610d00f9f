// Hands the kit's activity feed its server side: every addActivity line is
// also written to the business's activity log (the owner's audit view lists
// it). A branch manager's line belongs to their branch (the server fills
// it); an owner's line names the branch it mentions when there is one.
import { state } from './state.js';
import { provideActivitySink } from './ui/helpers.js';
import { dbAudit } from '../data/db-audit.js';
import { onShellEvent } from './events.js';

function branchIdOf(branch) {
  if (state.role !== 'owner' || !branch) return null;
  const name = String(branch).trim().toUpperCase();
  const found = (state.branches ?? []).find((b) => String(b?.name ?? '').trim().toUpperCase() === name || String(b?.id) === String(branch));
  return found?.id ?? null;
}

provideActivitySink(({ type, message, branch, amount }) => {
  if (state.role !== 'owner' && state.role !== 'branch') return null;
  return dbAudit.recordActivity({ type, message, branchId: branchIdOf(branch), amount });
});

// An owner whose account waits for deletion is offered reactivation at sign-in.
onShellEvent('signed-in', () => {
  if (state.role !== 'owner') return;
  import('../collaboration/settings/account.js').then((m) => m.offerReactivation()).catch((err) => {
    console.warn('[Account] reactivation check failed:', err?.message ?? err);
  });
});
