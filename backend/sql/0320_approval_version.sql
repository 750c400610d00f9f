-- Approvals name the version of the request that was read: the procedure
-- gains that argument (defined with the other request objects), so the
-- two-argument form goes.
drop function if exists public.approve_request(uuid, text);
