-- A branch manager no longer deletes the branch's items: an item is the
-- owner's master data, and a branch asks for its removal. The row rules
-- are generated from the registry at start (objects/registry.sql); the
-- trigger of objects/inventory_rules.sql refuses the manager's change of
-- an item's master data as well.
update orv.table_registry set branch_ops = 'siu' where table_name = 'inventory';
