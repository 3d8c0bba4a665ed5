#pragma once

namespace qpos {

// Reboot and power off the machine, asked for by the exit dialog. Tests use a fake.
class PowerControl {
public:
    virtual ~PowerControl() = default;
    virtual bool reboot() = 0;
    virtual bool powerOff() = 0;
};

// systemctl reboot / poweroff (logind decides whether we may).
class SystemdPowerControl final : public PowerControl {
public:
    bool reboot() override;
    bool powerOff() override;
};

} // namespace qpos
