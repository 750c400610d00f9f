-- Demo business for development and tests: `orvanta-backend seed --demo`
-- runs `select orv.seed_demo()` and prints the JSON it returns.
--
-- Creates (or, when it exists, re-keys) one owner with two branches, a
-- manager for each, central and branch items and a few sales, and answers
-- the generated credentials. Passwords are random on every run and stored
-- only as bcrypt hashes.
create or replace function orv.demo_password() returns text
language sql volatile as $$
  select 'Demo-' || translate(encode(gen_random_bytes(9), 'base64'), '+/=', 'xyz')
$$;

create or replace function orv.seed_demo() returns jsonb
language plpgsql volatile security definer set search_path = orv, public, pg_temp as $$
declare
  v_owner_email constant text := 'owner@demo.orvanta.local';
  v_owner uuid;
  v_pw jsonb := '{}'::jsonb;
  v_branch uuid;
  v_mgr uuid;
  v_item uuid;
  v_central uuid;
  v_i integer;
  br record;
  it record;
  creds jsonb := '[]'::jsonb;
  p text;
begin
  p := orv.demo_password();
  select id into v_owner from auth.users where lower(email) = v_owner_email;
  if v_owner is null then
    insert into auth.users (email, encrypted_password, email_confirmed_at, raw_user_meta_data, raw_app_meta_data)
    values (v_owner_email, crypt(p, gen_salt('bf')), now(),
            '{"business_name": "Demo Traders", "phone": "+255700000001"}'::jsonb,
            '{"provider": "email", "providers": ["email"]}'::jsonb)
    returning id into v_owner;
    insert into public.profiles (id, email, full_name, business_name, mobile_number, currency)
    values (v_owner, v_owner_email, 'Demo Owner', 'Demo Traders', '+255700000001', 'TZS')
    on conflict (id) do update set full_name = excluded.full_name;

    insert into public.suppliers (owner_id, name, phone) values (v_owner, 'Kariakoo Wholesale', '+255700000009');
    for it in select * from (values
        ('Sugar 1kg', 'GRO-SUG-0001', 'Groceries', 'product', 2000, 2600, 2400, 200),
        ('Cooking Oil 1L', 'GRO-OIL-0002', 'Groceries', 'product', 4200, 5200, 5000, 120),
        ('Bar Soap', 'HEA-SOA-0003', 'Health & Beauty', 'product', 700, 1000, 900, 300),
        ('Exercise Book', 'STA-BOO-0004', 'Stationery', 'product', 500, 800, 700, 400),
        ('Phone Charging', 'SER-CHG-0005', 'Services', 'service', 0, 500, 500, 0)
      ) as t(name, sku, category, item_type, cost, retail, wholesale, stock) loop
      insert into public.central_inventory (owner_id, name, sku, category, item_type, main_store_stock,
        cost_price, retail_price, price, wholesale_price, min_threshold)
      values (v_owner, it.name, it.sku, it.category, it.item_type, it.stock, it.cost, it.retail,
        it.retail, it.wholesale, 5);
    end loop;

    for br in select * from (values
        (1, 'KARIAKOO BRANCH', 'Kariakoo, Dar es Salaam', 'Asha Juma', 'manager1@demo.orvanta.local', 150000),
        (2, 'ARUSHA BRANCH', 'Clock Tower, Arusha', 'Baraka Mushi', 'manager2@demo.orvanta.local', 100000)
      ) as t(n, name, location, manager, email, target) loop
      insert into auth.users (email, encrypted_password, email_confirmed_at, raw_user_meta_data, raw_app_meta_data)
      values (br.email, crypt(orv.demo_password(), gen_salt('bf')), now(),
              jsonb_build_object('role', 'branch_manager', 'branch_name', br.name),
              jsonb_build_object('provider', 'email', 'providers', jsonb_build_array('email'),
                                 'role', 'branch_manager', 'owner_id', v_owner))
      returning id into v_mgr;
      insert into public.branches (owner_id, name, location, manager, manager_id, manager_email, target, currency)
      values (v_owner, br.name, br.location, br.manager, v_mgr, br.email, br.target, 'TZS')
      returning id into v_branch;
      insert into orv.manager_grants (user_id, owner_id, branch_id) values (v_mgr, v_owner, v_branch);

      for it in select * from public.central_inventory where owner_id = v_owner order by sku loop
        insert into public.inventory (owner_id, branch_id, name, sku, category, item_type, quantity,
          min_threshold, price, retail_price, wholesale_price, cost_price, central_item_id, is_from_main_store)
        values (v_owner, v_branch, it.name, it.sku, it.category, it.item_type,
          case when it.item_type = 'service' then 0 else 20 + 10 * br.n end,
          5, it.retail_price, it.retail_price, it.wholesale_price, it.cost_price, it.id, true)
        returning id into v_item;
        if it.item_type <> 'service' then
          insert into public.stock_movements (owner_id, branch_id, central_item_id, item_id, item_name,
            movement_type, quantity, unit_cost, total_cost, total_selling, notes)
          values (v_owner, v_branch, it.id, v_item, it.name, 'dispatch', 20 + 10 * br.n, it.cost_price,
            it.cost_price * (20 + 10 * br.n), it.retail_price * (20 + 10 * br.n), 'Opening stock');
        end if;
      end loop;

      -- a few sales over the last days, recorded the way the till records them
      for v_i in 1 .. 4 loop
        select * into it from public.inventory
         where branch_id = v_branch and item_type = 'product' order by sku offset (v_i % 4) limit 1;
        insert into public.sales (owner_id, branch_id, customer, items, amount, payment, payment_method,
          product_id, quantity, price_type, item_type, cost_amount, gross_profit, product_name, created_at)
        values (v_owner, v_branch, case when v_i = 2 then 'Mama Neema' else 'Walk-in Customer' end,
          v_i || 'x ' || it.name, v_i * it.retail_price, case when v_i % 2 = 0 then 'mobile' else 'cash' end,
          case when v_i % 2 = 0 then 'mobile' else 'cash' end,
          it.id, v_i, 'retail', 'product', v_i * it.cost_price, v_i * (it.retail_price - it.cost_price),
          it.name, now() - make_interval(days => v_i - 1, hours => v_i));
        update public.inventory set quantity = quantity - v_i where id = it.id;
      end loop;
      insert into public.expenses (owner_id, branch_id, category, description, amount)
      values (v_owner, v_branch, 'utilities', 'Electricity tokens', 15000);
      insert into public.customers (owner_id, branch_id, name, phone, credit_balance, loyalty_points)
      values (v_owner, v_branch, 'Mama Neema', '+255711000000', 0, 120);
      insert into public.tasks (owner_id, branch_id, title, priority, deadline)
      values (v_owner, v_branch, 'Count the shelf stock', 'medium', (now() + interval '2 days')::date);
    end loop;
  else
    update auth.users set encrypted_password = crypt(p, gen_salt('bf')), updated_at = now()
     where id = v_owner;
  end if;

  for br in select b.name, b.id, b.manager_id, u.email
              from public.branches b join auth.users u on u.id = b.manager_id
             where b.owner_id = v_owner order by b.created_at, b.name loop
    p := orv.demo_password();
    update auth.users set encrypted_password = crypt(p, gen_salt('bf')), updated_at = now()
     where id = br.manager_id;
    creds := creds || jsonb_build_object('branch', br.name, 'branch_id', br.id,
                                         'email', br.email, 'password', p, 'role', 'branch');
  end loop;
  -- the owner's password was set above; report it last-set
  p := orv.demo_password();
  update auth.users set encrypted_password = crypt(p, gen_salt('bf')), updated_at = now() where id = v_owner;
  return jsonb_build_object(
    'business', 'Demo Traders',
    'owner', jsonb_build_object('email', v_owner_email, 'password', p, 'role', 'owner', 'id', v_owner),
    'managers', creds);
end
$$;

-- Who may call these ----------------------------------------------------------

revoke all on function
  orv.seed_demo(),
  orv.demo_password()
  from public;
grant execute on function orv.seed_demo() to service_role;
