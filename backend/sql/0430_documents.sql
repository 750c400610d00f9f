-- Document and quotation numbers are looked up per branch when a new one is
-- drawn (to draw again on a clash). The indexes are deliberately not unique:
-- numbers of documents made before this check, or drawn when every number of
-- a branch is taken, may repeat, and creation must never fail on a number.
create index if not exists documents_branch_number_idx on public.documents (branch_id, document_number);
create index if not exists quotations_branch_number_idx on public.quotations (branch_id, quote_number);

-- Items are printed in the order they were entered; every item of one
-- document is made in the same moment, so the time cannot order them.
alter table public.quotation_items add column if not exists line_no integer;
alter table public.document_items add column if not exists line_no integer;
