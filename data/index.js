// The data layer's public face: the client and the shared repository
// helpers, published once as globals for markup and other modules.
import { supabase } from './client.js';
import {
  withTimeout, unwrapResult, isValidUUID, generateClientUUID, syncLogger,
  isMissingId, pageRange, pagedResult, fallbackRead, writeThrough, idFromRpcResult, NIL_UUID,
} from './repo-helpers.js';
import { scopeQuery, scopeFilter } from './tenant.js';
import { provideLocalStore } from './local-seam.js';
import { dbAuth } from './db-auth.js';
import { dbProfile } from './db-profile.js';
import { dbBranches } from './db-branches.js';

export {
  supabase, withTimeout, unwrapResult, isValidUUID, generateClientUUID, syncLogger,
  isMissingId, pageRange, pagedResult, fallbackRead, writeThrough, idFromRpcResult, NIL_UUID,
  scopeQuery, scopeFilter, provideLocalStore, dbAuth, dbProfile, dbBranches,
};

Object.assign(globalThis, {
  supabase, supabaseClient: supabase,
  withTimeout, unwrapResult, isValidUUID, generateClientUUID, syncLogger,
  dbAuth, dbProfile, dbBranches,
});
