/*
 * Builds the station's real services on the first call and returns one shared table pointing to
 * them.
 */
#include "Services.h"

#include "Clock.h"
#include "HostInfo.h"
#include "PowerControl.h"
#include "Prompter.h"
#include "SystemClock.h"

namespace qpos {

Services& services()
{
    static LocalClock clock;
    static ThreadPause pause;
    static WidgetPrompter prompter;
    static PosixSystemClock systemClock;
    static SystemdPowerControl power;
    static ResolverHostInfo hostInfo;
    static Services instance{&clock, &pause, &prompter, &systemClock, &power, &hostInfo};
    // A reference, so a swapped pointer reaches later callers too.
    return instance;
}

} // namespace qpos
