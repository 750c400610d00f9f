-- Stock given back when a sale is deleted ---------------------------------------
-- Before: the delete trigger gave back every "sale" movement whose reference
-- matched the sale, and clients could write such movements, so a branch could
-- raise its stock without the owner's approval (post a large "sale" movement,
-- insert a matching sale, delete it). Now create_sale records what it took in
-- a table no client can reach, and only that is given back; clients cannot
-- write "sale" movements at all.

create table orv.sale_deductions (
  sale_id    uuid not null,
  branch_id  uuid not null,
  item_id    uuid not null,
  quantity   numeric not null check (quantity > 0),
  primary key (sale_id, item_id)
);
revoke all on orv.sale_deductions from public, anon, authenticated;

-- Sales recorded before this table existed: what their procedure wrote.
insert into orv.sale_deductions (sale_id, branch_id, item_id, quantity)
select s.id, s.branch_id, sm.item_id, sum(sm.quantity)
  from public.sales s
  join public.stock_movements sm
    on sm.branch_id = s.branch_id and sm.movement_type = 'sale' and sm.item_id is not null
   and sm.reference_no = 'SALE-' || upper(left(s.id::text, 8))
   and sm.notes = 'Sold at the point of sale'
 group by s.id, s.branch_id, sm.item_id
having sum(sm.quantity) > 0
on conflict do nothing;

-- Branches whose e-mail was written by a client: back to the owner's.
update public.branches b set owner_email = u.email
  from auth.users u
 where u.id = b.owner_id and b.owner_email is distinct from u.email;

-- E-mail changes wait for the new address to confirm (auth service) --------------

alter table auth.users add column if not exists email_change text;
alter table auth.users add column if not exists email_change_sent_at timestamptz;
alter table auth.one_time_tokens drop constraint if exists one_time_tokens_kind_check;
alter table auth.one_time_tokens add constraint one_time_tokens_kind_check
  check (kind in ('recovery', 'signup', 'magiclink', 'invite', 'email_change'));
