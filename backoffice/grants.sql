-- What a till may do in the back office, granted to the group role qpos_station (the login roles of
-- the stations are its members; the group gives no right over other roles). Run after schema.sql and
-- functions.sql, once the role exists. A till reads only what its statements read, and writes only
-- through the functions that check what it writes.

grant usage on schema public to qpos_station;
revoke all on all tables in schema public from qpos_station;
revoke all on all sequences in schema public from qpos_station;

-- Master data the tills copy or read whole ("select * from ..."). The cashier table's passwords are
-- hashes the tills need for the offline login; they change only through sp_jvd_change_cashpass.
grant select on JvdSysConfig, JvdBasicCoin, JvdBasicStore, JvdBasicPay, JvdPosCasherInfo, JvdPosSpecialPrice,
    JvdPosCounterInfo, JvdBasicMultiCode, JvdSysSalePromote, JvdPosVipCardlx, JvdBasicClass, JvdPosTrader
    to qpos_station;

-- Only the columns the tills read: the goods copy and goods check, the member-card copy (no names or
-- phones), member points.
grant select (JvdMercherdiseNo, JvdMercherdiseSecondNo, JvdMercherdiseName, JvdMercherdiseClassNo, JvdUnit_no,
    JvdMercherdiseSize, JvdPrice, JvdSalePrice, JvdBigMercherdiseNo, JvdBigInvolveQty, JvdBigParentPrice,
    JvdMercherdiseCounter, JvdVipPrice, JvdMajorSup) on JvdBasicMercherdise to qpos_station;
grant select (JvdSaveCardID, JvdCardType, JvdVipTax, JvdCardStatus, JvdVipStartDate, JvdVipEndDate)
    on JvdPosVipCard to qpos_station;
grant select (JvdSaveCardID, JvdBranchNo, JvdVipHaAmount, JvdVipCurrentAmount) on JvdPosScore to qpos_station;

-- Nothing on JvdPosSaveCard (balances, read per card through sp_jvd_cardinfo), the sale tables
-- (written through the sale functions) or qpos_station_login.

-- The functions that run with their owner's rights are the tills' only, not everybody's.
revoke execute on function
    sp_jvd_getiteminfo(text, text, numeric, text),
    sp_jvd_xxx_flow(integer, text, numeric, text, text, text, text, text, text, numeric, numeric, numeric,
                    timestamp, text, text, text, text, text, text, text),
    sp_jvd_pos_flow(integer, text, text, text, numeric, numeric, numeric, numeric, text, text, text, text,
                    timestamp, text),
    sp_jvd_cardinfo(citext),
    sp_jvd_change_cashpass(citext, text, text),
    qpos_station_of_login(), qpos_master_station(text), qpos_line_station(text), qpos_lock_sale(text, text),
    qpos_check_sale_lines(), qpos_cashpass_verifier(),
    qpos_move_stored_value(text, text, text, numeric)
    from public;
grant execute on function
    sp_jvd_getiteminfo(text, text, numeric, text),
    sp_jvd_xxx_flow(integer, text, numeric, text, text, text, text, text, text, numeric, numeric, numeric,
                    timestamp, text, text, text, text, text, text, text),
    sp_jvd_pos_flow(integer, text, text, text, numeric, numeric, numeric, numeric, text, text, text, text,
                    timestamp, text),
    sp_jvd_cardinfo(citext),
    sp_jvd_change_cashpass(citext, text, text)
    to qpos_station;
