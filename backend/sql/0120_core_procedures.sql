-- Sliding-window counters for guessable inputs (keywords, passcodes, e-mails).
create table orv.rate_hits (
  bucket  text not null,
  hit_at  timestamptz not null default clock_timestamp()
);
create index rate_hits_bucket_idx on orv.rate_hits (bucket, hit_at);
