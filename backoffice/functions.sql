-- QuorvelPOS back office: the functions the tills call. A till's stored procedure "Sp_Jvd_Name;1" is
-- the function sp_jvd_name here; its parameter @param is param. The tills read the parameter lists
-- from information_schema.parameters and call in named notation, so names are part of the interface.

-- The server clock as the tills ask for it ("select getdate() as mydate").
create or replace function getdate() returns timestamp
language sql stable as $$ select localtimestamp $$;

-- Goods lookup ("Sp_Jvd_GetItemInfo;1"). It answers exactly what the till's own lookup in its local
-- copies answers for the same data, so a sale is priced alike online and offline:
--   * the code is tried as a goods number, a second barcode, a package barcode and the goods' own
--     code, in this order, without regard to case; the first pass whose goods number is not blank
--     wins, and among several goods with the same code the first by goods number (the order of the
--     till's goods copy);
--   * special prices (type '0') and gift rules (type '3') of the branch (the first two characters of
--     as_tp_branchno) and goods, walked in JvdSPID order (the order of the till's copy): whole days
--     from the date of the first to the date of the last; a memo starting with 'pe' adds a daily
--     window between JvdStartTime and JvdEndTime (an unreadable time fails the call); the first
--     daily-window price in force wins, else the last other one in force; the first gift rule in force;
--   * a special or member price of 0 is none: the retail price stands in for it.
-- No row: not found. an_tp_saleqty is not used; by_what other than 'barcode' finds nothing.

-- Blanks, as the tills trim them: every character up to the space.
create or replace function qpos_trim_blanks(t text) returns text
language sql immutable as $$ select regexp_replace(t, '^[\x01-\x20]+|[\x01-\x20]+$', '', 'g') $$;

-- A time of day "H:M" or "H:M:S" (one or two digits each); anything else is an error.
create or replace function qpos_time_of_day(t text) returns interval
language plpgsql immutable as $$
declare
    m text[] := regexp_match(qpos_trim_blanks(t), '^([0-9]{1,2}):([0-9]{1,2})(?::([0-9]{1,2}))?$');
begin
    if m is null or m[1]::int > 23 or m[2]::int > 59 or coalesce(m[3], '0')::int > 59 then
        raise exception 'not a time of day: %', t using errcode = '22007';
    end if;
    return make_interval(hours => m[1]::int, mins => m[2]::int, secs => coalesce(m[3], '0')::int);
end
$$;

create or replace function sp_jvd_getiteminfo(
    as_tp_branchno  text,
    as_tp_itemno    text,
    an_tp_saleqty   numeric,
    by_what         text default 'barcode')
returns table (
    ls_JvdMercherdiseNo       text,
    ls_JvdMercherdiseSecondNo text,
    ls_JvdMercherdiseName     text,
    ls_tp_ClassNO             text,
    ls_JvdUnit_no             text,
    ls_JvdMercherdiseSize     text,
    ls_tp_giftitem            text,
    ls_tp_giftqty             text,
    ls_tp_giftamt             text,
    ln_tp_salePrice           numeric,
    ln_tp_specPrice           numeric,
    ln_tp_cardPrice           numeric,
    ln_tp_saleQty             numeric,
    ls_JvdBigMercherdiseNo    text,
    ln_JvdBigInvolveQty       numeric,
    ln_JvdBigParentPrice      numeric,
    ls_JvdMercherdiseCounter  text,
    ls_JvdMajorSup            text,
    ln_JvdPrice               numeric)
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
    code        citext := as_tp_itemno;
    branch      citext := left(as_tp_branchno, 2);
    now_ts      timestamp := localtimestamp;
    today       date := localtimestamp::date;
    zero_day    constant date := date '1899-12-30';
    goods_no    citext;
    big_no      text;
    big_qty     numeric := 0;
    big_price   numeric := 0;
    g           record;
    p           record;
    spec        numeric := 0;
    window_start timestamp;
    window_end  timestamp;
    gift_item   text;
    gift_qty    text;
    gift_amt    text;
    sale_qty    numeric := 0;
begin
    if lower(coalesce(by_what, '')) <> 'barcode' then
        return;
    end if;

    select m.JvdMercherdiseNo into goods_no
      from JvdBasicMercherdise m where m.JvdMercherdiseNo = code;
    if coalesce(qpos_trim_blanks(goods_no), '') = '' then
        select c.JvdMercherdiseNo into goods_no
          from JvdBasicMultiCode c where c.JvdSecondNo = code;
    end if;
    if coalesce(qpos_trim_blanks(goods_no), '') = '' then
        with hits as materialized (
            select m.JvdMercherdiseNo, m.JvdBigInvolveQty, m.JvdBigParentPrice
              from JvdBasicMercherdise m where m.JvdBigMercherdiseNo = code)
        select * into p from hits order by JvdMercherdiseNo limit 1;
        if found then
            goods_no := p.JvdMercherdiseNo;
            big_no := as_tp_itemno;
            big_qty := coalesce(p.JvdBigInvolveQty, 0);
            big_price := coalesce(p.JvdBigParentPrice, 0);
        end if;
    end if;
    if coalesce(qpos_trim_blanks(goods_no), '') = '' then
        with hits as materialized (
            select m.JvdMercherdiseNo from JvdBasicMercherdise m where m.JvdMercherdiseSecondNo = code)
        select h.JvdMercherdiseNo into goods_no from hits h order by h.JvdMercherdiseNo limit 1;
    end if;
    if coalesce(qpos_trim_blanks(goods_no), '') = '' then
        return;
    end if;

    select * into g from JvdBasicMercherdise m where m.JvdMercherdiseNo = goods_no;
    if not found then
        return;
    end if;

    for p in
        select * from JvdPosSpecialPrice s
         where s.JvdBranchNo = branch and s.JvdMercherdiseNo = goods_no and s.JvdSPtype = '0'
           and coalesce(s.JvdBeginDate::date, zero_day) <= today and today <= coalesce(s.JvdEndDate::date, zero_day)
         order by s.JvdSPID
    loop
        if lower(coalesce(qpos_trim_blanks(p.JvdJvdMemo3), '')) like 'pe%' then
            -- Both times are read before either is compared, so a bad one always fails.
            window_start := today + qpos_time_of_day(p.JvdStartTime);
            window_end := today + qpos_time_of_day(p.JvdEndTime);
            if now_ts >= window_start and now_ts <= window_end then
                spec := coalesce(p.JvdSPprice, 0);
                exit;
            end if;
        else
            spec := coalesce(p.JvdSPprice, 0);
        end if;
    end loop;

    select s.JvdPresentMercherdise, s.JvdPresentQty, s.JvdPresentAmt, coalesce(s.JvdSaleQQty, 0)
      into gift_item, gift_qty, gift_amt, sale_qty
      from JvdPosSpecialPrice s
     where s.JvdBranchNo = branch and s.JvdMercherdiseNo = goods_no and s.JvdSPtype = '3'
       and coalesce(s.JvdPresentStdDate::date, zero_day) <= today
       and today <= coalesce(s.JvdPresentEndDate::date, zero_day)
     order by s.JvdSPID
     limit 1;

    return query select
        qpos_trim_blanks(g.JvdMercherdiseNo::text),
        qpos_trim_blanks(g.JvdMercherdiseSecondNo::text),
        qpos_trim_blanks(g.JvdMercherdiseName),
        qpos_trim_blanks(g.JvdMercherdiseClassNo::text),
        qpos_trim_blanks(g.JvdUnit_no),
        qpos_trim_blanks(g.JvdMercherdiseSize),
        qpos_trim_blanks(gift_item),
        qpos_trim_blanks(gift_qty),
        qpos_trim_blanks(gift_amt),
        coalesce(g.JvdSalePrice, 0),
        case when spec = 0 then coalesce(g.JvdSalePrice, 0) else spec end,
        case when coalesce(g.JvdVipPrice, 0) = 0 then coalesce(g.JvdSalePrice, 0) else g.JvdVipPrice end,
        coalesce(sale_qty, 0),
        qpos_trim_blanks(big_no),
        big_qty,
        big_price,
        qpos_trim_blanks(g.JvdMercherdiseCounter),
        qpos_trim_blanks(g.JvdMajorSup),
        coalesce(g.JvdPrice, 0);
end
$$;

-- Sales. Both functions run inside the till's transaction and never commit; the till sends a whole
-- sale in one transaction and commits it. A till that lost the answer to a commit sends the sale
-- again, so a resent sale must be recognised, never stored twice:
--   QP001 'already stored': the server holds exactly this (the till marks its row sent);
--   QP002 'conflict': the server holds something else under the same key (never marked sent);
--   QP003 'refused for its values': a value no sale can have (the till sets the sale aside).
-- A sale is keyed by station and number: the station is the one of the calling login, so no station
-- can store, claim or block another's sale, whatever number it sends (an exchange is numbered by the
-- time stamp alone, so two stations may well send the same number).
-- Money is compared rounded to 4 decimals (the width of the columns), times to the millisecond, and
-- texts without trailing blanks, a null being empty (a till may send " " where its own row holds "").
-- Codes (station, payment way, sell way, card number) are compared by qpos_key, everywhere: a resend
-- spelling one otherwise ("a " for "A") is the same sale.
-- Calls for one sale of one station are serialised by a row lock (qpos_lock_sale), so two connections
-- resending the same sale at once cannot both store it.

create or replace function qpos_same_text(a text, b text) returns boolean
language sql immutable as $$ select coalesce(rtrim(a), '') = coalesce(rtrim(b), '') $$;

-- A code as the back office compares it: without regard to case (as its citext columns do) and
-- without trailing blanks, so that "sav", "SAV " and "SAV" are one payment way.
create or replace function qpos_key(t text) returns citext
language sql immutable as $$ select rtrim(t)::citext $$;

-- Two codes as the same key; a null is empty, as with the other texts.
create or replace function qpos_same_key(a text, b text) returns boolean
language sql immutable as $$ select coalesce(qpos_key(a), '') = coalesce(qpos_key(b), '') $$;

-- Only the sale functions take this lock (it is not the tills' to call): the row of the sale in
-- qpos_sale_lock, a table no station may read, locked until the transaction ends. No other login can
-- see which sale is locked or take the lock (advisory locks are listed in pg_locks for every login,
-- and any login may take one). A station's functions lock rows of its own station only.
drop function if exists qpos_lock_sale(text);
create or replace function qpos_lock_sale(station text, flow_no text) returns void
language plpgsql volatile set search_path = public, pg_temp as $$
declare
    pos     citext := coalesce(qpos_key(station), '');
    sale    text := coalesce(flow_no, '');
begin
    -- A row another transaction is inserting is waited for here; a committed one is locked below,
    -- made anew when it was deleted meanwhile.
    loop
        insert into qpos_sale_lock (pos_no, flow_no) values (pos, sale) on conflict do nothing;
        perform 1 from qpos_sale_lock l where l.pos_no = pos and l.flow_no = sale for update;
        exit when found;
    end loop;
end
$$;

-- Values no sale can have: none (the till always sends these), NaN, an infinity, or more than the
-- money and quantity columns (numeric(16,4)) hold once rounded to their 4 decimals; a time that is
-- not a date. Negative values are returns and stay. `names` names `amounts` one by one, for the message.
create or replace function qpos_check_sale_values(sale text, user_date timestamp, names text[], amounts numeric[])
returns void
language plpgsql immutable as $$
declare
    i   integer;
    v   numeric;
begin
    for i in 1 .. coalesce(array_length(amounts, 1), 0) loop
        v := amounts[i];
        if v is null or v = 'NaN'::numeric or v = 'Infinity'::numeric or v = '-Infinity'::numeric
           or abs(round(v, 4)) >= 1e12 then
            raise exception using errcode = 'QP003', message = 'refused for its values',
                detail = format('%s: %s is %s', sale, names[i], coalesce(v::text, 'null'));
        end if;
    end loop;
    if user_date is null or not isfinite(user_date) then
        raise exception using errcode = 'QP003', message = 'refused for its values',
            detail = format('%s: JvdUserDate is %s', sale, coalesce(user_date::text, 'null'));
    end if;
end
$$;

-- The texts a till always sends (the sale's key, its sell way, a line's goods): none is a value no
-- sale can have. Nor is an empty or blank code (`codes`: the payment way, the sell way, the goods),
-- which every comparison takes for none.
drop function if exists qpos_check_sale_texts(text, text[], text[]);
create or replace function qpos_check_sale_texts(sale text, names text[], texts text[], codes text[] default '{}')
returns void
language plpgsql immutable as $$
declare
    i   integer;
begin
    for i in 1 .. coalesce(array_length(names, 1), 0) loop
        if texts[i] is null or (names[i] = any(codes) and qpos_same_text(texts[i], '')) then
            raise exception using errcode = 'QP003', message = 'refused for its values',
                detail = format('%s: %s is %s', sale, names[i], coalesce(quote_literal(texts[i]), 'null'));
        end if;
    end loop;
end
$$;

-- A stored-value payment moves the card's balance when the server first stores its master row, in
-- the till's transaction (a resend never gets here): a sale ("A") takes the payment from the card, a
-- return ("B") pays it back onto it. The till has taken the payment already, so a balance may go
-- below zero (two tills paying from one card at once). A payment that is not positive, a card this
-- back office does not know, another sell way or a balance beyond its column is a value no sale can
-- have. Runs with the rights of the sale function that calls it; the tills may not call it.
create or replace function qpos_move_stored_value(sale text, sell_way text, card_no text, amount numeric)
returns void
language plpgsql volatile set search_path = public, pg_temp as $$
declare
    paid        numeric := round(amount, 4);
    direction   integer := case qpos_key(sell_way) when 'A' then -1 when 'B' then 1 end;
    balance     numeric;
    refusal     text;
begin
    select s.JvdDualAmt into balance
      from JvdPosSaveCard s where s.JvdSaveCardID = qpos_key(card_no)
       for update;
    if direction is null then
        refusal := format('a stored-value payment with sell way %s', sell_way);
    elsif paid is null or paid <= 0 then
        refusal := format('a stored-value payment of %s', amount);
    elsif not found then
        refusal := format('stored-value card %s is not known', card_no);
    elsif abs(balance + direction * paid) >= 1e12 then
        refusal := format('the balance of stored-value card %s would be %s', card_no, balance + direction * paid);
    end if;
    if refusal is not null then
        raise exception using errcode = 'QP003', message = 'refused for its values',
            detail = format('%s: %s', sale, refusal);
    end if;
    update JvdPosSaveCard s set JvdDualAmt = balance + direction * paid
     where s.JvdSaveCardID = qpos_key(card_no);
end
$$;

-- Which station a login sends for. The tills log in with roles of their own, registered in
-- qpos_station_login with their station number. Superusers are not checked. The answer is the
-- station number, null for a login that may send for any station.
create or replace function qpos_station_of_login() returns citext
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
    l   qpos_station_login%rowtype;
begin
    if (select r.rolsuper from pg_roles r where r.rolname = session_user) then
        return null;
    end if;
    select * into l from qpos_station_login s where s.login = session_user;
    if not found then
        raise exception using errcode = '42501',
            message = format('login %s is not registered as a station', session_user);
    end if;
    return l.pos_no;
end
$$;

-- The station a sale master is stored for: the login's own, which the master must carry as
-- JvdShoppeNo; for a login that may send for any station, the JvdShoppeNo sent.
drop function if exists qpos_check_station(text);
create or replace function qpos_master_station(shoppe_no text) returns text
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
    own citext := qpos_station_of_login();
begin
    if own is null then
        return rtrim(shoppe_no);
    end if;
    if own is distinct from qpos_key(shoppe_no) then
        raise exception using errcode = '42501',
            message = format('login %s sends for station %s, not %s', session_user, own, shoppe_no);
    end if;
    return own::text;
end
$$;

-- The station a sale line is stored for: the login's own; for a login that may send for any station,
-- the station of the sale's master sent in this transaction, else of the latest one stored. Null when
-- there is none (the line is then refused: lines go only to a sale with a master row).
drop function if exists qpos_check_station_sale(text);
create or replace function qpos_line_station(flow_no text) returns text
language plpgsql stable security definer set search_path = public, pg_temp as $$
declare
    own citext := qpos_station_of_login();
begin
    if own is not null then
        return own::text;
    end if;
    return (select rtrim(m.JvdShoppeNo) from JvdPosFlowMaster m
             where m.JvdFlow_no = flow_no
             order by (m.JvdStoredTx = txid_current()) desc, m.JvdMasterID desc
             limit 1);
end
$$;

-- One master row per sale and payment way. Key: JvdFlow_no, JvdShoppeNo (station), JvdPayWay, the
-- last two compared by qpos_key.
create or replace function sp_jvd_xxx_flow(
    jvdflow_id          integer,
    jvdflow_no          text,
    jvdsaleamount       numeric,
    jvdbranchno         text,
    jvdpayway           text,
    jvdsellway          text,
    jvdcardno           text,
    jvdvipno            text,
    jvdcoinno           text,
    jvdcoinrate         numeric,
    jvdcustomeramount   numeric,
    jvdpayamount        numeric,
    jvduserdate         timestamp,
    jvduserid           text,
    jvdshoppeno         text,
    jvdsaleman          text,
    jvdmemo             text,
    jvdsourcesheetno    text,
    jvdremotflag        text,
    jvdexchangeflage    text)
returns void
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
    p_key       text := format('sale %s, station %s, payment way %s',
                               sp_jvd_xxx_flow.jvdflow_no, sp_jvd_xxx_flow.jvdshoppeno, sp_jvd_xxx_flow.jvdpayway);
    station     text;
    m           JvdPosFlowMaster%rowtype;
begin
    perform qpos_check_sale_texts(p_key, array['JvdFlow_no', 'JvdPayWay', 'JvdSellWay', 'JvdShoppeNo'],
        array[sp_jvd_xxx_flow.jvdflow_no, sp_jvd_xxx_flow.jvdpayway, sp_jvd_xxx_flow.jvdsellway,
              sp_jvd_xxx_flow.jvdshoppeno],
        codes => array['JvdPayWay', 'JvdSellWay']);
    perform qpos_check_sale_values(p_key, sp_jvd_xxx_flow.jvduserdate,
        array['JvdFlow_id', 'JvdSaleAmount', 'JvdCoinRate', 'JvdCustomerAmount', 'JvdPayAmount'],
        array[sp_jvd_xxx_flow.jvdflow_id, sp_jvd_xxx_flow.jvdsaleamount, sp_jvd_xxx_flow.jvdcoinrate,
              sp_jvd_xxx_flow.jvdcustomeramount, sp_jvd_xxx_flow.jvdpayamount]);
    station := qpos_master_station(sp_jvd_xxx_flow.jvdshoppeno);
    perform qpos_lock_sale(station, sp_jvd_xxx_flow.jvdflow_no);

    select * into m
      from JvdPosFlowMaster f
     where f.JvdFlow_no = sp_jvd_xxx_flow.jvdflow_no
       and qpos_key(f.JvdShoppeNo) = qpos_key(station)
       and qpos_key(f.JvdPayWay) = qpos_key(sp_jvd_xxx_flow.jvdpayway)
     order by f.JvdMasterID
     limit 1;

    if found then
        if  m.JvdFlow_id        is not distinct from sp_jvd_xxx_flow.jvdflow_id
        and m.JvdSaleAmount     is not distinct from round(sp_jvd_xxx_flow.jvdsaleamount, 4)
        and qpos_same_text(m.JvdBranchNo, sp_jvd_xxx_flow.jvdbranchno)
        and qpos_same_key(m.JvdSellWay, sp_jvd_xxx_flow.jvdsellway)
        and qpos_same_key(m.JvdCardNo, sp_jvd_xxx_flow.jvdcardno)
        and qpos_same_text(m.JvdVipNo, sp_jvd_xxx_flow.jvdvipno)
        and qpos_same_text(m.JvdCoinNo, sp_jvd_xxx_flow.jvdcoinno)
        and m.JvdCoinRate       is not distinct from round(sp_jvd_xxx_flow.jvdcoinrate, 4)
        and m.JvdCustomerAmount is not distinct from round(sp_jvd_xxx_flow.jvdcustomeramount, 4)
        and m.JvdPayAmount      is not distinct from round(sp_jvd_xxx_flow.jvdpayamount, 4)
        and date_trunc('milliseconds', m.JvdUserDate)
                                is not distinct from date_trunc('milliseconds', sp_jvd_xxx_flow.jvduserdate)
        and qpos_same_text(m.JvdUserID, sp_jvd_xxx_flow.jvduserid)
        and qpos_same_text(m.JvdSaleMan, sp_jvd_xxx_flow.jvdsaleman)
        and qpos_same_text(m.JvdMemo, sp_jvd_xxx_flow.jvdmemo)
        and qpos_same_text(m.JvdSourceSheetNo, sp_jvd_xxx_flow.jvdsourcesheetno)
        and qpos_same_text(m.JvdRemotFlag, sp_jvd_xxx_flow.jvdremotflag)
        and qpos_same_text(m.JvdExchangeFlage, sp_jvd_xxx_flow.jvdexchangeflage)
        then
            raise exception using errcode = 'QP001', message = 'already stored', detail = p_key;
        end if;
        raise exception using errcode = 'QP002', message = 'conflict', detail = p_key;
    end if;

    insert into JvdPosFlowMaster (
        JvdFlow_id, JvdFlow_no, JvdSaleAmount, JvdBranchNo, JvdPayWay, JvdSellWay, JvdCardNo, JvdVipNo,
        JvdCoinNo, JvdCoinRate, JvdCustomerAmount, JvdPayAmount, JvdUserDate, JvdUserID, JvdShoppeNo,
        JvdSaleMan, JvdMemo, JvdSourceSheetNo, JvdRemotFlag, JvdExchangeFlage, JvdStoredTx)
    values (
        sp_jvd_xxx_flow.jvdflow_id, sp_jvd_xxx_flow.jvdflow_no, sp_jvd_xxx_flow.jvdsaleamount,
        sp_jvd_xxx_flow.jvdbranchno, sp_jvd_xxx_flow.jvdpayway, sp_jvd_xxx_flow.jvdsellway,
        sp_jvd_xxx_flow.jvdcardno, sp_jvd_xxx_flow.jvdvipno, sp_jvd_xxx_flow.jvdcoinno,
        sp_jvd_xxx_flow.jvdcoinrate, sp_jvd_xxx_flow.jvdcustomeramount, sp_jvd_xxx_flow.jvdpayamount,
        sp_jvd_xxx_flow.jvduserdate, sp_jvd_xxx_flow.jvduserid, sp_jvd_xxx_flow.jvdshoppeno,
        sp_jvd_xxx_flow.jvdsaleman, sp_jvd_xxx_flow.jvdmemo, sp_jvd_xxx_flow.jvdsourcesheetno,
        sp_jvd_xxx_flow.jvdremotflag, sp_jvd_xxx_flow.jvdexchangeflage, txid_current());

    if qpos_key(sp_jvd_xxx_flow.jvdpayway) = 'SAV' then
        perform qpos_move_stored_value(p_key, sp_jvd_xxx_flow.jvdsellway, sp_jvd_xxx_flow.jvdcardno,
                                       sp_jvd_xxx_flow.jvdpayamount);
    end if;
end
$$;

-- One row per sale line. Lines carry no line number and a sale may hold two identical lines, so a
-- resent sale's lines are judged as a whole (per station, JvdFlow_no and branch), as a multiset: each line sent
-- claims one equal line that an earlier transaction stored and this one has not claimed yet; a line
-- with no such match is stored (an earlier run that stored part of the sale gets the missing lines).
-- At commit every line an earlier transaction stored must have been claimed, else the resend is a
-- conflict (QP002, raised by the deferred check qpos_check_sale_lines). A resend that matches
-- exactly stores nothing.
create or replace function qpos_same_line(l JvdPosFlowLine,
    jvdflow_id integer, jvdmercherdiseno text, jvdsprice numeric, jvdsaleprice numeric, jvdsaleqty numeric,
    jvdsalemoney numeric, jvdsellway text, jvduserid text, jvdsaleman text, jvdshoppeno text,
    jvduserdate timestamp, jvdremotflag text) returns boolean
language sql immutable as $$
    select l.JvdFlow_id        is not distinct from jvdflow_id
       and qpos_same_text(l.JvdMercherdiseNo, jvdmercherdiseno)
       and l.JvdSprice         is not distinct from round(jvdsprice, 4)
       and l.JvdSalePrice      is not distinct from round(jvdsaleprice, 4)
       and l.JvdSaleQty        is not distinct from round(jvdsaleqty, 4)
       and l.JvdSaleMoney      is not distinct from round(jvdsalemoney, 4)
       and qpos_same_key(l.JvdSellWay, jvdsellway)
       and qpos_same_text(l.JvdUserID, jvduserid)
       and qpos_same_text(l.JvdSaleMan, jvdsaleman)
       and qpos_same_text(l.JvdShoppeNo, jvdshoppeno)
       and date_trunc('milliseconds', l.JvdUserDate) is not distinct from date_trunc('milliseconds', jvduserdate)
       and qpos_same_text(l.JvdRemotFlag, jvdremotflag)
$$;

create or replace function sp_jvd_pos_flow(
    jvdflow_id          integer,
    jvdflow_no          text,
    jvdbranchno         text,
    jvdmercherdiseno    text,
    jvdsprice           numeric,
    jvdsaleprice        numeric,
    jvdsaleqty          numeric,
    jvdsalemoney        numeric,
    jvdsellway          text,
    jvduserid           text,
    jvdsaleman          text,
    jvdshoppeno         text,
    jvduserdate         timestamp,
    jvdremotflag        text)
returns void
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
    tx          bigint := txid_current();
    p_key       text := format('sale %s, line of goods %s', sp_jvd_pos_flow.jvdflow_no, sp_jvd_pos_flow.jvdmercherdiseno);
    station     text;
    matched     bigint;
begin
    perform qpos_check_sale_texts(p_key, array['JvdFlow_no', 'JvdMercherdiseNo', 'JvdSellWay'],
        array[sp_jvd_pos_flow.jvdflow_no, sp_jvd_pos_flow.jvdmercherdiseno, sp_jvd_pos_flow.jvdsellway],
        codes => array['JvdMercherdiseNo', 'JvdSellWay']);
    perform qpos_check_sale_values(p_key, sp_jvd_pos_flow.jvduserdate,
        array['JvdFlow_id', 'JvdSprice', 'JvdSalePrice', 'JvdSaleQty', 'JvdSaleMoney'],
        array[sp_jvd_pos_flow.jvdflow_id, sp_jvd_pos_flow.jvdsprice, sp_jvd_pos_flow.jvdsaleprice,
              sp_jvd_pos_flow.jvdsaleqty, sp_jvd_pos_flow.jvdsalemoney]);
    station := qpos_line_station(sp_jvd_pos_flow.jvdflow_no);
    perform qpos_lock_sale(station, sp_jvd_pos_flow.jvdflow_no);
    -- Checked under the lock: a master the same station is committing meanwhile is seen once it is in.
    if station is null or not exists (select 1 from JvdPosFlowMaster m
                                        where m.JvdFlow_no = sp_jvd_pos_flow.jvdflow_no
                                          and qpos_key(m.JvdShoppeNo) = qpos_key(station)) then
        raise exception using errcode = '42501',
            message = format('sale %s has no master row of station %s', sp_jvd_pos_flow.jvdflow_no, station);
    end if;

    select l.JvdLineID into matched
      from JvdPosFlowLine l
     where l.JvdFlow_no = sp_jvd_pos_flow.jvdflow_no
       and l.JvdPosNo = station
       and qpos_same_text(l.JvdBranchNo, sp_jvd_pos_flow.jvdbranchno)
       and l.JvdStoredTx <> tx
       and l.JvdClaimTx is distinct from tx
       and qpos_same_line(l, sp_jvd_pos_flow.jvdflow_id, sp_jvd_pos_flow.jvdmercherdiseno,
                          sp_jvd_pos_flow.jvdsprice, sp_jvd_pos_flow.jvdsaleprice, sp_jvd_pos_flow.jvdsaleqty,
                          sp_jvd_pos_flow.jvdsalemoney, sp_jvd_pos_flow.jvdsellway, sp_jvd_pos_flow.jvduserid,
                          sp_jvd_pos_flow.jvdsaleman, sp_jvd_pos_flow.jvdshoppeno, sp_jvd_pos_flow.jvduserdate,
                          sp_jvd_pos_flow.jvdremotflag)
     order by l.JvdLineID
     limit 1;

    if matched is not null then
        update JvdPosFlowLine set JvdClaimTx = tx where JvdLineID = matched;
        return;
    end if;

    insert into JvdPosFlowLine (
        JvdFlow_id, JvdFlow_no, JvdPosNo, JvdBranchNo, JvdMercherdiseNo, JvdSprice, JvdSalePrice, JvdSaleQty,
        JvdSaleMoney, JvdSellWay, JvdUserID, JvdSaleMan, JvdShoppeNo, JvdUserDate, JvdRemotFlag, JvdStoredTx)
    values (
        sp_jvd_pos_flow.jvdflow_id, sp_jvd_pos_flow.jvdflow_no, station, sp_jvd_pos_flow.jvdbranchno,
        sp_jvd_pos_flow.jvdmercherdiseno, sp_jvd_pos_flow.jvdsprice, sp_jvd_pos_flow.jvdsaleprice,
        sp_jvd_pos_flow.jvdsaleqty, sp_jvd_pos_flow.jvdsalemoney, sp_jvd_pos_flow.jvdsellway,
        sp_jvd_pos_flow.jvduserid, sp_jvd_pos_flow.jvdsaleman, sp_jvd_pos_flow.jvdshoppeno,
        sp_jvd_pos_flow.jvduserdate, sp_jvd_pos_flow.jvdremotflag, tx);
end
$$;

-- At commit: a sale (station, number) and branch that this transaction sent lines of holds no line of
-- an earlier transaction left unclaimed. For a sale new to the server this is one index probe that
-- finds nothing.
create or replace function qpos_check_sale_lines() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
begin
    if exists (select 1
                 from JvdPosFlowLine l
                where l.JvdFlow_no = new.JvdFlow_no
                  and l.JvdPosNo = new.JvdPosNo
                  and qpos_same_text(l.JvdBranchNo, new.JvdBranchNo)
                  and l.JvdStoredTx <> txid_current()
                  and l.JvdClaimTx is distinct from txid_current()) then
        raise exception using errcode = 'QP002', message = 'conflict',
            detail = format('lines of sale %s, station %s, branch %s', new.JvdFlow_no, new.JvdPosNo, new.JvdBranchNo);
    end if;
    return null;
end
$$;

drop trigger if exists qpos_check_sale_lines on JvdPosFlowLine;
create constraint trigger qpos_check_sale_lines
    after insert or update of JvdClaimTx on JvdPosFlowLine
    deferrable initially deferred
    for each row execute function qpos_check_sale_lines();

-- Member card check: status (0 = valid), validity dates and card type of the card; no row when unknown.
create or replace function sp_jvd_membercard_info(card_no citext)
returns table (JvdCardStatus integer, JvdVipStartDate timestamp, JvdVipEndDate timestamp, JvdCardType citext)
language sql stable as $$
    select v.JvdCardStatus, v.JvdVipStartDate, v.JvdVipEndDate, v.JvdCardType
      from JvdPosVipCard v
     where v.JvdSaveCardID = card_no
$$;

-- Stored-value card check: status (1 = valid), validity dates and balance; no row when unknown. The
-- tills may not read JvdPosSaveCard: this answers for the one card they name.
create or replace function sp_jvd_cardinfo(card_no citext)
returns table (JvdCardStatus integer, JvdCardBeginDate timestamp, JvdCardEndDate timestamp, JvdDualAmt numeric)
language sql stable security definer set search_path = public, pg_temp as $$
    select s.JvdCardStatus, s.JvdCardBeginDate, s.JvdCardEndDate, s.JvdDualAmt
      from JvdPosSaveCard s
     where s.JvdSaveCardID = card_no
$$;

-- Cashier passwords. Every station may read the cashier list (the offline login needs it), so what
-- is stored proves nothing: a SHA-256 hash of the password's PBKDF2-HMAC-SHA256 key,
--     pbkdf2-sha256-verifier$<iterations>$<salt b64>$<SHA-256 of the key, b64>
-- The stations check a typed password by deriving the key and hashing it; the password change takes
-- the key itself as the proof of the old password. A value in no hash form is an old plain password,
-- which the stations still take at login: its change takes the typed password. Values of the older
-- form hold the key itself,
--     pbkdf2-sha256$<iterations>$<salt b64>$<key b64>
-- which is proof enough to anyone who reads it: such a value is turned into the verifier form
-- whenever it is written (trigger below), and backoffice/upgrade.sql converts those stored before.
-- The conversion needs no password; the stations verify both forms.

-- The verifier form of a value of the older form; any other value as it is.
create or replace function qpos_password_verifier(stored text) returns text
language plpgsql immutable as $$
declare
    m text[] := regexp_match(btrim(stored), '^pbkdf2-sha256\$([0-9]+)\$([A-Za-z0-9+/]+=*)\$([A-Za-z0-9+/]{43}=)$');
begin
    if m is null then
        return stored;
    end if;
    return format('pbkdf2-sha256-verifier$%s$%s$%s', m[1], m[2], encode(sha256(decode(m[3], 'base64')), 'base64'));
end
$$;

create or replace function qpos_cashpass_verifier() returns trigger
language plpgsql as $$
begin
    new.JvdCashPass := qpos_password_verifier(new.JvdCashPass);
    return new;
end
$$;

drop trigger if exists qpos_cashpass_verifier on JvdPosCasherInfo;
create trigger qpos_cashpass_verifier
    before insert or update of JvdCashPass on JvdPosCasherInfo
    for each row execute function qpos_cashpass_verifier();

-- The parts of a value of the verifier form: {iterations, salt, verifier}; null for any other value.
create or replace function qpos_verifier_parts(stored text) returns text[]
language sql immutable as $$
    select regexp_match(stored, '^pbkdf2-sha256-verifier\$([1-9][0-9]*)\$([A-Za-z0-9+/]+=*)\$([A-Za-z0-9+/]{43}=)$')
$$;

-- Whether `proof` proves the old password of the stored value. For the verifier form it is the key
-- (base64) of the password; for a value in no hash form (an old plain password) it is the typed
-- password, compared with the stored text as the stations' login compares it: blanks around the
-- stored text ignored, a stored null being the empty password. A value of the older form (the key,
-- readable by every station; none is left once written or upgraded) takes no proof.
drop function if exists qpos_password_key_matches(text, text);   -- its second parameter was named key
create function qpos_password_key_matches(stored text, proof text) returns boolean
language plpgsql immutable as $$
declare
    m text[] := qpos_verifier_parts(btrim(stored));
begin
    if proof is null then
        return false;
    end if;
    if m is not null then
        return proof ~ '^[A-Za-z0-9+/]{43}=$' and sha256(decode(proof, 'base64')) = decode(m[3], 'base64');
    end if;
    if qpos_password_verifier(btrim(stored)) is distinct from btrim(stored) then
        return false;
    end if;
    return coalesce(qpos_trim_blanks(stored), '') = proof;
end
$$;

-- Password change of one cashier. The till proves the old password with its key, or for a stored
-- plain password with the typed password (see above); the new value must be a verifier as the tills
-- make them, with at least today's work factor (600000 iterations; at most the 10000000 a till
-- accepts), never a plain password, so a plain password changed is a hash from then on. True when the
-- row changed; false when there is no such cashier or the proof does not prove the stored value (the
-- wrong password, or a value changed meanwhile).
drop function if exists sp_jvd_change_cashpass(citext, text, text);
create function sp_jvd_change_cashpass(jvdcashid citext, oldcashkey text, newcashpass text)
returns boolean
language plpgsql volatile security definer set search_path = public, pg_temp as $$
declare
    m       text[] := qpos_verifier_parts(newcashpass);
    stored  text;
begin
    if m is null or m[1]::numeric < 600000 or m[1]::numeric > 10000000 then
        raise exception using errcode = '22023',
            message = 'the new password is not a password hash of at least 600000 iterations';
    end if;
    select c.JvdCashPass into stored
      from JvdPosCasherInfo c where c.JvdCashID = sp_jvd_change_cashpass.jvdcashid
       for update;
    if not found or not qpos_password_key_matches(stored, oldcashkey) then
        return false;
    end if;
    update JvdPosCasherInfo c set JvdCashPass = newcashpass
     where c.JvdCashID = sp_jvd_change_cashpass.jvdcashid;
    return found;
end
$$;
