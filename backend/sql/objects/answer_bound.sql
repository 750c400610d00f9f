-- The bound on one REST answer's bytes, checked where the answer is built:
-- a read of a few hundred bytes that embeds thousands of rows thirty times
-- over would otherwise make tens of megabytes for the service to hold.
-- The service writes the bound into each statement (ORVANTA_REST_MAX_ANSWER).
create or replace function orv.bounded_answer(p_body text, p_limit bigint)
returns text
language plpgsql immutable parallel safe set search_path = pg_temp as $$
begin
  if p_limit > 0 and octet_length(p_body) > p_limit then
    raise exception 'The answer is too large: % bytes, more than the % this service sends',
      octet_length(p_body), p_limit
      using errcode = '54000', hint = 'Ask for fewer rows (limit, a range) or fewer embedded rows';
  end if;
  return p_body;
end
$$;
revoke all on function orv.bounded_answer(text, bigint) from public;
grant execute on function orv.bounded_answer(text, bigint) to anon, authenticated, service_role;
