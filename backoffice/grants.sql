-- What a till may do in the back office, granted to the group role qpos_station (the login roles of
-- the stations are its members). Run after schema.sql and functions.sql, once the role exists.

grant usage on schema public to qpos_station;

-- Master data: read only; the cashier's own password is the one thing a till changes.
grant select on all tables in schema public to qpos_station;
grant update (JvdCashPass) on JvdPosCasherInfo to qpos_station;

-- Sales arrive through the sale functions, which run with the caller's rights.
grant insert on JvdPosFlowMaster, JvdPosFlowLine to qpos_station;
grant update (JvdClaimTx) on JvdPosFlowLine to qpos_station;
grant usage on all sequences in schema public to qpos_station;

grant execute on all functions in schema public to qpos_station;
