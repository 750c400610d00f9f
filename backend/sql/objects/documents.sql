-- Quotations, invoices and receipts of a branch. A document (or quotation)
-- and its items are created in one transaction under the client's id, so a
-- retried creation answers the first one and a refused item leaves no empty
-- document behind. Invoice payments are added here, on the row locked for
-- the change, so two payments at once both count and the paid amount never
-- passes the amount.

-- The items a creation was sent, as rows: a non-blank name and a quantity
-- above 0 (the rows the form keeps); a price that is missing counts as 0.
-- A quantity or price that is not a finite number >= 0 is refused.
create or replace function orv.document_lines(p_items jsonb)
returns table (line_no integer, item_name text, quantity numeric, unit_price numeric)
language plpgsql immutable set search_path = orv, public, pg_temp as $$
declare
  it jsonb;
  q  numeric;
  p  numeric;
  n  integer := 0;
begin
  if p_items is null or jsonb_typeof(p_items) <> 'array' then
    return;
  end if;
  for it in select value from jsonb_array_elements(p_items) loop
    if jsonb_typeof(it) <> 'object' or coalesce(trim(it ->> 'item_name'), '') = '' then
      continue;
    end if;
    q := orv.as_numeric(it ->> 'quantity');
    p := case when coalesce(trim(it ->> 'unit_price'), '') = '' then 0 else orv.as_numeric(it ->> 'unit_price') end;
    if q is null or p is null or not orv.valid_amount(q) or not orv.valid_amount(p) then
      raise exception 'invalid item: quantity and price must be numbers of 0 or more' using errcode = '22023';
    end if;
    if q > 0 then
      n := n + 1;
      line_no := n;
      item_name := trim(it ->> 'item_name');
      quantity := q;
      unit_price := p;
      return next;
    end if;
  end loop;
end
$$;

-- A new document number "<prefix>-<1000..9999>" for a branch. The random
-- part is drawn again while the branch already has that number, under a lock
-- on the branch and prefix so two creations at once cannot draw the same free
-- number; after 20 clashes the lowest free number is taken, and only when all
-- 9000 are in use may a number repeat (creation never fails on a number).
create or replace function orv.new_document_number(p_branch_id uuid, p_prefix text) returns text
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_num text;
begin
  perform pg_advisory_xact_lock(hashtextextended('document_number:' || p_prefix || ':' || p_branch_id::text, 0));
  for i in 1..20 loop
    v_num := p_prefix || '-' || (1000 + floor(random() * 9000))::int::text;
    if not exists (select 1 from public.documents d where d.branch_id = p_branch_id and d.document_number = v_num) then
      return v_num;
    end if;
  end loop;
  select p_prefix || '-' || n::text into v_num
    from generate_series(1000, 9999) n
   where not exists (select 1 from public.documents d
                      where d.branch_id = p_branch_id and d.document_number = p_prefix || '-' || n::text)
   order by n limit 1;
  return coalesce(v_num, p_prefix || '-' || (1000 + floor(random() * 9000))::int::text);
end
$$;
revoke all on function orv.new_document_number(uuid, text) from public;

-- A new quotation number "QT-" and the last 6 digits of the creation time in
-- milliseconds. When the branch already has that number the next one is
-- taken (under a lock on the branch), so numbers of one branch repeat only
-- after a million quotations.
create or replace function orv.new_quote_number(p_branch_id uuid) returns text
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_ms  bigint := floor(extract(epoch from clock_timestamp()) * 1000)::bigint;
  v_num text;
begin
  perform pg_advisory_xact_lock(hashtextextended('quote_number:' || p_branch_id::text, 0));
  for i in 0..999 loop
    v_num := 'QT-' || lpad(((v_ms + i) % 1000000)::text, 6, '0');
    if not exists (select 1 from public.quotations q where q.branch_id = p_branch_id and q.quote_number = v_num) then
      return v_num;
    end if;
  end loop;
  return v_num;
end
$$;
revoke all on function orv.new_quote_number(uuid) from public;

create or replace function orv.quotation_with_items(p_id uuid) returns jsonb
language sql stable security definer set search_path = public, pg_temp as $$
  select to_jsonb(q) || jsonb_build_object('items', coalesce((
           select jsonb_agg(to_jsonb(i) order by i.line_no nulls last, i.created_at, i.id) from public.quotation_items i where i.quotation_id = q.id), '[]'::jsonb))
    from public.quotations q where q.id = p_id
$$;
revoke all on function orv.quotation_with_items(uuid) from public;

create or replace function orv.document_with_items(p_id uuid) returns jsonb
language sql stable security definer set search_path = public, pg_temp as $$
  select to_jsonb(d) || jsonb_build_object('document_items', coalesce((
           select jsonb_agg(to_jsonb(i) order by i.line_no nulls last, i.created_at, i.id) from public.document_items i where i.document_id = d.id), '[]'::jsonb))
    from public.documents d where d.id = p_id
$$;
revoke all on function orv.document_with_items(uuid) from public;

-- Creates a quotation with its items. The server draws the number and sums
-- the total from the items it stores, so the total printed is exactly the
-- items' sum. A repeated client id answers the quotation already made.
create or replace function public.create_quotation(
  p_branch_id     uuid,
  p_quotation     jsonb,
  p_items         jsonb,
  p_client_tx_id  text default null)
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  b      public.branches;
  v_tx   uuid;
  v_id   uuid;
  v_old  public.quotations;
  v_cust public.customers;
  v_q    jsonb := coalesce(p_quotation, '{}'::jsonb);
  v_valid date;
begin
  b := orv.branch_for_recording(auth.uid(), p_branch_id, 'quotations');
  v_tx := orv.claim_client_tx('quotation', p_client_tx_id);
  if v_tx is not null then
    select * into v_old from public.quotations where id = v_tx;
    if found then
      if v_old.branch_id is distinct from b.id then
        raise exception 'invalid client transaction id: already used by another quotation' using errcode = '22023';
      end if;
      return orv.quotation_with_items(v_tx);
    end if;
  end if;
  if not exists (select 1 from orv.document_lines(p_items)) then
    raise exception 'invalid quotation: add at least one line item' using errcode = '22023';
  end if;
  if orv.as_uuid(v_q ->> 'customer_id') is not null then
    select * into v_cust from public.customers where id = orv.as_uuid(v_q ->> 'customer_id') and branch_id = b.id;
    if not found then
      raise exception 'invalid customer: not a customer of this branch' using errcode = '22023';
    end if;
  end if;
  begin
    v_valid := nullif(v_q ->> 'valid_until', '')::date;
  exception when others then
    raise exception 'invalid quotation: the validity date is not a date' using errcode = '22023';
  end;
  v_id := coalesce(v_tx, gen_random_uuid());
  insert into public.quotations (id, owner_id, branch_id, quote_number, customer_id, customer_name, customer_address,
                                 customer_phone, status, total_amount, valid_until, notes)
  values (v_id, b.owner_id, b.id, orv.new_quote_number(b.id), v_cust.id,
          coalesce(nullif(trim(v_q ->> 'customer_name'), ''), v_cust.name, 'Walk-in / General'),
          coalesce(nullif(trim(v_q ->> 'customer_address'), ''), v_cust.address),
          coalesce(nullif(trim(v_q ->> 'customer_phone'), ''), v_cust.phone),
          'draft',
          (select coalesce(sum(l.quantity * l.unit_price), 0) from orv.document_lines(p_items) l),
          v_valid, nullif(trim(v_q ->> 'notes'), ''));
  insert into public.quotation_items (owner_id, branch_id, quotation_id, line_no, item_name, quantity, unit_price)
  select b.owner_id, b.id, v_id, l.line_no, l.item_name, l.quantity, l.unit_price from orv.document_lines(p_items) l;
  return orv.quotation_with_items(v_id);
end
$$;

-- Paid amount, balance and status of an invoice from its figures: the paid
-- amount is capped at the amount, and the status is "paid" exactly when no
-- balance remains (a draft or sent invoice with nothing paid keeps its status).
create or replace function orv.invoice_figures(p_amount numeric, p_paid numeric, p_status text,
  out paid_amount numeric, out balance_due numeric, out status text)
language plpgsql immutable as $$
begin
  paid_amount := least(greatest(coalesce(p_paid, 0), 0), coalesce(p_amount, 0));
  balance_due := coalesce(p_amount, 0) - paid_amount;
  if balance_due = 0 then
    status := 'paid';
  elsif paid_amount > 0 then
    status := 'partially_paid';
  else
    status := case when p_status in ('draft', 'sent') then p_status else 'sent' end;
  end if;
end
$$;

-- Adds a payment to an invoice the caller may change, on the locked row:
-- paid = paid + amount (capped at the invoice amount), and the status
-- follows. Answers the invoice as stored.
create or replace function orv.add_invoice_payment(p_uid uuid, p_invoice_id uuid, p_amount numeric, p_method text)
returns public.documents
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  idn record;
  d   public.documents;
  f   record;
begin
  select * into idn from orv.identity(p_uid);
  select * into d from public.documents where id = p_invoice_id for update;
  if not found
     or not ((idn.role = 'owner' and d.owner_id = idn.owner_id)
             or (idn.role = 'branch' and d.branch_id = idn.branch_id)) then
    raise exception 'Document not found' using errcode = '22023';
  end if;
  if d.type <> 'invoice' then
    raise exception 'invalid payment: payments are recorded on invoices' using errcode = '22023';
  end if;
  if not orv.valid_amount(p_amount) or p_amount <= 0 then
    raise exception 'invalid payment: enter a valid payment amount' using errcode = '22023';
  end if;
  select * into f from orv.invoice_figures(d.amount, coalesce(d.paid_amount, 0) + p_amount, d.status);
  update public.documents
     set paid_amount = f.paid_amount, balance_due = f.balance_due, status = f.status,
         payment_method = coalesce(nullif(trim(p_method), ''), payment_method)
   where id = d.id
  returning * into d;
  return d;
end
$$;
revoke all on function orv.add_invoice_payment(uuid, uuid, numeric, text) from public;

create or replace function public.record_invoice_payment(
  p_document_id  uuid,
  p_amount       numeric,
  p_method       text default null)
returns public.documents
language plpgsql volatile security definer set search_path = public, pg_temp as $$
begin
  if auth.uid() is null then
    raise exception 'unauthorized: sign in to record payments' using errcode = '42501';
  end if;
  return orv.add_invoice_payment(auth.uid(), p_document_id, p_amount, p_method);
end
$$;

-- Creates an invoice or a receipt with its items. The server draws the
-- number, sums the subtotal from the items, adds the tax at the rate sent,
-- applies the payment rules and keeps a copy of the invoice settings in force
-- (the branch's, else the owner's). A receipt for an invoice settles that
-- invoice by the receipt's amount in the same transaction. A repeated client
-- id answers the document already made and settles nothing again.
create or replace function public.create_document(
  p_branch_id     uuid,
  p_document      jsonb,
  p_items         jsonb,
  p_client_tx_id  text default null)
returns jsonb
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
  v_uid   uuid := auth.uid();
  b       public.branches;
  v_tx    uuid;
  v_id    uuid;
  v_old   public.documents;
  v_cust  public.customers;
  v_inv   public.documents;
  v_d     jsonb := coalesce(p_document, '{}'::jsonb);
  v_type  text := coalesce(v_d ->> 'type', 'invoice');
  v_rate  numeric := coalesce(orv.as_numeric(nullif(v_d ->> 'tax_rate', '')), 0);
  v_sub   numeric;
  v_tax   numeric;
  v_amt   numeric;
  v_dep   numeric;
  v_stat  text;
  f       record;
  v_due   date;
  v_set   jsonb;
begin
  b := orv.branch_for_recording(v_uid, p_branch_id, 'documents');
  v_tx := orv.claim_client_tx('document', p_client_tx_id);
  if v_tx is not null then
    select * into v_old from public.documents where id = v_tx;
    if found then
      if v_old.branch_id is distinct from b.id then
        raise exception 'invalid client transaction id: already used by another document' using errcode = '22023';
      end if;
      return orv.document_with_items(v_tx);
    end if;
  end if;
  if v_type not in ('invoice', 'receipt') then
    raise exception 'invalid document: the type is invoice or receipt' using errcode = '22023';
  end if;
  if not orv.valid_amount(v_rate) or v_rate > 1000 then
    raise exception 'invalid document: the tax rate must be a number of 0 or more' using errcode = '22023';
  end if;
  if not exists (select 1 from orv.document_lines(p_items)) then
    raise exception 'invalid document: add at least one item or service' using errcode = '22023';
  end if;
  if orv.as_uuid(v_d ->> 'customer_id') is not null then
    select * into v_cust from public.customers where id = orv.as_uuid(v_d ->> 'customer_id') and branch_id = b.id;
    if not found then
      raise exception 'invalid customer: not a customer of this branch' using errcode = '22023';
    end if;
  end if;
  begin
    v_due := nullif(v_d ->> 'due_date', '')::date;
  exception when others then
    raise exception 'invalid document: the due date is not a date' using errcode = '22023';
  end;
  select coalesce(sum(l.quantity * l.unit_price), 0) into v_sub from orv.document_lines(p_items) l;
  v_tax := round(v_sub * v_rate / 100, 2);
  v_amt := v_sub + v_tax;
  select coalesce(b.invoice_settings, p.invoice_settings) into v_set from public.profiles p where p.id = b.owner_id;
  if v_set is null then
    v_set := b.invoice_settings;
  end if;

  if v_type = 'receipt' then
    select v_amt as paid_amount, 0::numeric as balance_due, 'paid'::text as status into f;
    if orv.as_uuid(v_d ->> 'related_invoice_id') is not null then
      select * into v_inv from public.documents
       where id = orv.as_uuid(v_d ->> 'related_invoice_id') and branch_id = b.id and type = 'invoice';
      if not found then
        raise exception 'invalid receipt: the related invoice is not an invoice of this branch' using errcode = '22023';
      end if;
    end if;
  else
    v_stat := coalesce(nullif(v_d ->> 'status', ''), 'sent');
    if v_stat not in ('sent', 'partially_paid', 'paid', 'draft') then
      raise exception 'invalid document: unknown invoice status' using errcode = '22023';
    end if;
    v_dep := case v_stat when 'paid' then v_amt
                         when 'partially_paid' then coalesce(orv.as_numeric(nullif(v_d ->> 'paid_amount', '')), 0)
                         else 0 end;
    if not orv.valid_amount(v_dep) then
      raise exception 'invalid document: the deposit must be a number of 0 or more' using errcode = '22023';
    end if;
    select * into f from orv.invoice_figures(v_amt, v_dep, v_stat);
  end if;

  v_id := coalesce(v_tx, gen_random_uuid());
  insert into public.documents (id, owner_id, branch_id, type, document_number, customer_id, customer_name,
                                customer_email, customer_address, customer_phone, description, amount, subtotal,
                                tax_amount, paid_amount, balance_due, status, due_date, payment_method,
                                reference_number, related_invoice_id, mobile_payment_details)
  values (v_id, b.owner_id, b.id, v_type,
          orv.new_document_number(b.id, case v_type when 'invoice' then 'INV' else 'REC' end),
          v_cust.id,
          coalesce(nullif(trim(v_d ->> 'customer_name'), ''), v_cust.name, 'Walk-in'),
          coalesce(nullif(trim(v_d ->> 'customer_email'), ''), v_cust.email),
          coalesce(nullif(trim(v_d ->> 'customer_address'), ''), v_cust.address),
          coalesce(nullif(trim(v_d ->> 'customer_phone'), ''), v_cust.phone),
          nullif(trim(v_d ->> 'description'), ''), v_amt, v_sub, v_tax,
          f.paid_amount, f.balance_due, f.status,
          case v_type when 'invoice' then v_due end,
          case v_type when 'receipt' then coalesce(nullif(trim(v_d ->> 'payment_method'), ''), 'Cash') end,
          nullif(trim(v_d ->> 'reference_number'), ''),
          v_inv.id, v_set);
  insert into public.document_items (owner_id, branch_id, document_id, line_no, item_name, quantity, unit_price)
  select b.owner_id, b.id, v_id, l.line_no, l.item_name, l.quantity, l.unit_price from orv.document_lines(p_items) l;
  if v_inv.id is not null then
    perform orv.add_invoice_payment(v_uid, v_inv.id, v_amt, coalesce(nullif(trim(v_d ->> 'payment_method'), ''), 'Cash'));
  end if;
  return orv.document_with_items(v_id);
end
$$;

-- Who may call these ----------------------------------------------------------

revoke all on function public.create_quotation(uuid, jsonb, jsonb, text) from public;
revoke all on function public.create_document(uuid, jsonb, jsonb, text) from public;
revoke all on function public.record_invoice_payment(uuid, numeric, text) from public;
grant execute on function public.create_quotation(uuid, jsonb, jsonb, text) to authenticated;
grant execute on function public.create_document(uuid, jsonb, jsonb, text) to authenticated;
grant execute on function public.record_invoice_payment(uuid, numeric, text) to authenticated;
grant execute on function orv.invoice_figures(numeric, numeric, text) to authenticated, service_role;

-- What an invoice is worth and what has been paid on it change only through
-- the procedures above (creation sums the items; a payment or a receipt adds
-- to what was paid, capped, and sets the status from the figures). A client
-- writing them straight into the row would make a paid invoice out of an
-- unpaid one.
create or replace function orv.trg_document_figures() returns trigger
language plpgsql as $$
begin
  if not orv.client_context() then
    return new;
  end if;
  if new.amount is distinct from old.amount
     or new.subtotal is distinct from old.subtotal
     or new.tax_amount is distinct from old.tax_amount
     or new.paid_amount is distinct from old.paid_amount
     or new.balance_due is distinct from old.balance_due
     or new.status is distinct from old.status then
    raise exception 'unauthorized: an invoice''s figures and status change only through its payments'
      using errcode = '42501';
  end if;
  return new;
end
$$;
drop trigger if exists documents_figures_guard on public.documents;
create trigger documents_figures_guard before update on public.documents
  for each row execute function orv.trg_document_figures();
