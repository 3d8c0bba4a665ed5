-- Brings a back office made with an earlier backoffice/ up to date, in place, keeping its data: the
-- sale lines keyed by station, the sales' lock table, the functions and grants of today, the limit on
-- a station role's idle transactions, and the cashier passwords in the verifier form (converted on
-- the server: no password is needed). Run it with psql as a superuser (the owner of the tables is
-- warned of the station roles it may not alter), once the stations run a program that verifies both
-- password forms:
--     psql -v ON_ERROR_STOP=1 --single-transaction -d SHOP -f backoffice/upgrade.sql
-- (scripts/backoffice upgrade DIR does it on a back office made by that script.) It may be run again:
-- what is done already stays as it is.
\set ON_ERROR_STOP on

-- Each stored line belongs to the station of its sale's master stored in the same transaction (the
-- tills send a sale's lines with a master row), else to that of a master of the same number.
alter table JvdPosFlowLine add column if not exists JvdPosNo text;
update JvdPosFlowLine l
   set JvdPosNo = coalesce(
        (select rtrim(m.JvdShoppeNo) from JvdPosFlowMaster m
          where m.JvdFlow_no = l.JvdFlow_no and m.JvdStoredTx = l.JvdStoredTx
          order by m.JvdMasterID limit 1),
        (select rtrim(m.JvdShoppeNo) from JvdPosFlowMaster m
          where m.JvdFlow_no = l.JvdFlow_no
          order by m.JvdMasterID limit 1),
        '')
 where l.JvdPosNo is null;
alter table JvdPosFlowLine alter column JvdPosNo set not null;
drop index if exists JvdPosFlowLine_sale;
create index if not exists JvdPosFlowLine_station_sale on JvdPosFlowLine (JvdFlow_no, JvdPosNo, JvdBranchNo);

-- Sales are locked by a row no station can see or take, no longer by an advisory lock.
create table if not exists qpos_sale_lock (
    pos_no      citext not null,
    flow_no     text not null,
    primary key (pos_no, flow_no)
);
drop table if exists qpos_lock_secret;

\ir functions.sql
\ir grants.sql
\ir station-sessions.sql

-- Passwords of the older form (the readable key) become verifiers.
update JvdPosCasherInfo set JvdCashPass = qpos_password_verifier(JvdCashPass)
 where JvdCashPass is distinct from qpos_password_verifier(JvdCashPass);

-- A value in no hash form is an old plain password: the stations still take it at login, and every
-- station reads it. It becomes a hash when the cashier changes it at a till (or the back office
-- sets a hash made with backoffice/demo-passwords.py).
do $$
declare
    ids text;
begin
    select string_agg(c.JvdCashID::text, ', ' order by c.JvdCashID) into ids
      from JvdPosCasherInfo c
     where qpos_verifier_parts(btrim(c.JvdCashPass)) is null;
    if ids is not null then
        raise warning 'cashiers whose password is stored as plain text, readable by every station (have them change it at a till): %', ids;
    end if;
end
$$;
