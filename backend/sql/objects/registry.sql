-- The table registry's rows are data of the numbered migrations; the rules
-- they stand for are generated from them here, at every start: the standard
-- columns and indexes, the shared row triggers, grants, row-level security
-- policies and the change feed of every registered table. This runs as soon
-- as the generator and everything it installs exist (access_rules.sql,
-- realtime.sql) and before the subject files, whose functions read the
-- standard columns (created_at, updated_at) of the tables they serve.
-- It replaces every policy a registered table has with the generated ones,
-- so such a table takes no hand-written policy from a file before this one.
select orv.apply_registry();
