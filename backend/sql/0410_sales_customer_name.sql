-- Sales recorded by the server before it filled `customer_name` carried the
-- name only in `customer`; the sales report and the dashboards read
-- `customer_name`, so those sales showed as walk-ins. Copy the name over once.
update public.sales
   set customer_name = customer
 where customer_name is null
   and nullif(customer, '') is not null;
