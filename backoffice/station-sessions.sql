-- A station's login ends a session left idle inside an open transaction after two minutes, whatever
-- client logs in with it: a till that died in the middle of a sale holds no lock for long. A role's
-- setting is not inherited from its group, so each member of qpos_station gets it itself. A limit the
-- shop gave a role itself (in every database) stays as it is. Run as a superuser (or a role that may
-- alter the station roles) after a station role is made; it may be run again. scripts/backoffice runs
-- it, so does upgrade.sql.
do $$
declare
    r       record;
    missed  text[] := '{}';
begin
    for r in
        select m.rolname
          from pg_roles m
         where m.rolname <> 'qpos_station'
           and not m.rolsuper
           and pg_has_role(m.oid, 'qpos_station', 'member')
           and not exists (select 1
                             from pg_db_role_setting s, unnest(s.setconfig) c
                            where s.setrole = m.oid and s.setdatabase = 0
                              and c like 'idle\_in\_transaction\_session\_timeout=%')
         order by m.rolname
    loop
        begin
            execute format('alter role %I set idle_in_transaction_session_timeout = %L', r.rolname, '2min');
        exception
            when undefined_object then
                null;   -- dropped meanwhile
            when insufficient_privilege then
                missed := missed || r.rolname::text;
        end;
    end loop;
    if cardinality(missed) > 0 then
        raise warning 'station roles left without the two-minute limit on idle transactions (have a superuser run: alter role NAME set idle_in_transaction_session_timeout = ''2min''): %',
            array_to_string(missed, ', ');
    end if;
end
$$;
