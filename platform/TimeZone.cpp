#include "TimeZone.h"

#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace qpos {

void pinLocalTimeZone()
{
    static constexpr char kZoneFile[] = "/etc/localtime";
    if (std::getenv("TZ") || ::access(kZoneFile, R_OK) != 0)
        return;
    // ':' + path is glibc's form for "this zone file".
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}

} // namespace qpos
