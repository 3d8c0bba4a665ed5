#pragma once

namespace qpos {

class Clock;
class Pause;
class Prompter;
class SystemClock;
class PowerControl;
class HostInfo;

// The station's seams to the machine. Production fills them with the real implementations;
// tests swap in doubles (see tests/support) and restore them afterwards.
struct Services {
    Clock* clock;
    Pause* pause;
    Prompter* prompter;
    SystemClock* systemClock;
    PowerControl* power;
    HostInfo* hostInfo;
};

Services& services();

} // namespace qpos
