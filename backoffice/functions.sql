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
language plpgsql stable as $$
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
--   QP002 'conflict': the server holds something else under the same key (never marked sent).
-- Money is compared rounded to 4 decimals (the width of the columns), times to the millisecond, and
-- texts without trailing blanks, a null being empty (a till may send " " where its own row holds "").
-- Calls for one sale number are serialised by an advisory lock, so two tills resending the same sale
-- at once cannot both store it.

create or replace function qpos_same_text(a text, b text) returns boolean
language sql immutable as $$ select coalesce(rtrim(a), '') = coalesce(rtrim(b), '') $$;

create or replace function qpos_lock_sale(flow_no text) returns void
language sql volatile as $$ select pg_advisory_xact_lock(7301, hashtext(coalesce(flow_no, ''))) $$;

-- One master row per sale and payment way. Key: JvdFlow_no, JvdShoppeNo (station), JvdPayWay.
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
language plpgsql volatile as $$
declare
    p_key       text := format('sale %s, station %s, payment way %s',
                               sp_jvd_xxx_flow.jvdflow_no, sp_jvd_xxx_flow.jvdshoppeno, sp_jvd_xxx_flow.jvdpayway);
    m           JvdPosFlowMaster%rowtype;
begin
    perform qpos_lock_sale(sp_jvd_xxx_flow.jvdflow_no);

    select * into m
      from JvdPosFlowMaster f
     where f.JvdFlow_no = sp_jvd_xxx_flow.jvdflow_no
       and f.JvdShoppeNo = sp_jvd_xxx_flow.jvdshoppeno
       and f.JvdPayWay = sp_jvd_xxx_flow.jvdpayway;

    if found then
        if  m.JvdFlow_id        is not distinct from sp_jvd_xxx_flow.jvdflow_id
        and m.JvdSaleAmount     is not distinct from round(sp_jvd_xxx_flow.jvdsaleamount, 4)
        and qpos_same_text(m.JvdBranchNo, sp_jvd_xxx_flow.jvdbranchno)
        and qpos_same_text(m.JvdSellWay, sp_jvd_xxx_flow.jvdsellway)
        and qpos_same_text(m.JvdCardNo, sp_jvd_xxx_flow.jvdcardno)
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
end
$$;

-- One row per sale line. Lines carry no line number and a sale may hold two identical lines, so a
-- resent sale's lines are judged as a whole (per JvdFlow_no and branch), as a multiset: each line sent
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
       and qpos_same_text(l.JvdSellWay, jvdsellway)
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
language plpgsql volatile as $$
declare
    tx          bigint := txid_current();
    matched     bigint;
begin
    perform qpos_lock_sale(sp_jvd_pos_flow.jvdflow_no);

    select l.JvdLineID into matched
      from JvdPosFlowLine l
     where l.JvdFlow_no = sp_jvd_pos_flow.jvdflow_no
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
        JvdFlow_id, JvdFlow_no, JvdBranchNo, JvdMercherdiseNo, JvdSprice, JvdSalePrice, JvdSaleQty,
        JvdSaleMoney, JvdSellWay, JvdUserID, JvdSaleMan, JvdShoppeNo, JvdUserDate, JvdRemotFlag, JvdStoredTx)
    values (
        sp_jvd_pos_flow.jvdflow_id, sp_jvd_pos_flow.jvdflow_no, sp_jvd_pos_flow.jvdbranchno,
        sp_jvd_pos_flow.jvdmercherdiseno, sp_jvd_pos_flow.jvdsprice, sp_jvd_pos_flow.jvdsaleprice,
        sp_jvd_pos_flow.jvdsaleqty, sp_jvd_pos_flow.jvdsalemoney, sp_jvd_pos_flow.jvdsellway,
        sp_jvd_pos_flow.jvduserid, sp_jvd_pos_flow.jvdsaleman, sp_jvd_pos_flow.jvdshoppeno,
        sp_jvd_pos_flow.jvduserdate, sp_jvd_pos_flow.jvdremotflag, tx);
end
$$;

-- At commit: a sale and branch that this transaction sent lines of holds no line of an earlier
-- transaction left unclaimed. For a sale new to the server this is one index probe that finds nothing.
create or replace function qpos_check_sale_lines() returns trigger
language plpgsql as $$
begin
    if exists (select 1
                 from JvdPosFlowLine l
                where l.JvdFlow_no = new.JvdFlow_no
                  and qpos_same_text(l.JvdBranchNo, new.JvdBranchNo)
                  and l.JvdStoredTx <> txid_current()
                  and l.JvdClaimTx is distinct from txid_current()) then
        raise exception using errcode = 'QP002', message = 'conflict',
            detail = format('lines of sale %s, branch %s', new.JvdFlow_no, new.JvdBranchNo);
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

-- Stored-value card check: status (1 = valid), validity dates and balance; no row when unknown.
create or replace function sp_jvd_cardinfo(card_no citext)
returns table (JvdCardStatus integer, JvdCardBeginDate timestamp, JvdCardEndDate timestamp, JvdDualAmt numeric)
language sql stable as $$
    select s.JvdCardStatus, s.JvdCardBeginDate, s.JvdCardEndDate, s.JvdDualAmt
      from JvdPosSaveCard s
     where s.JvdSaveCardID = card_no
$$;
