#pragma once

namespace qpos {

// With TZ unset, glibc looks at /etc/localtime again on every local-time conversion (Qt makes one
// per local date-time, a million in a member-card copy). Naming the same file in TZ makes it read
// once; the zone stays the machine's, and Qt still reports its IANA name. A zone file replaced while
// the program runs is then seen at the next start only. Does nothing when TZ is set (whatever it
// holds) or the file is missing. Call first thing in main, before any thread starts.
void pinLocalTimeZone();

} // namespace qpos
