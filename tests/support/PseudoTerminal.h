#pragma once
// A pseudo-terminal pair standing in for a serial device: the code under test opens devicePath(),
// the test reads what arrived on the other end and looks at the line settings the code left.
#include <QByteArray>
#include <QString>

#include <termios.h>

namespace qpos::test {

class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool isOpen() const { return m_master >= 0; }
    QString devicePath() const { return m_path; }

    // Everything that arrived, waiting until nothing more comes for `quietMs`.
    QByteArray take(int quietMs = 150);

    // The device's line settings as they are now.
    termios settings() const;
    // The output baud rate of settings() as a number (0 when unknown).
    int baudRate() const;

    // Closes the reading end: later writes to the device fail.
    void closeReader();
    // Fills the device's output buffer until it takes no more, so a write blocks. Returns false when
    // it could not.
    bool fillOutput();

private:
    int m_master = -1;
    int m_slave = -1;  // held open so the line settings survive the code's close
    QString m_path;
};

} // namespace qpos::test
