#pragma once
// A FIFO that takes no more bytes: the test holds its reading end open without reading, and the
// pipe is filled up. A printer off line whose buffer is full looks like this to the station: a
// write waits until its deadline. drain() empties it, as a printer back on line takes what waits.
#include <QByteArray>
#include <QString>

namespace qpos::test {

class StuckFifo {
public:
    // Makes the FIFO at `path` (nothing may be there). ready() tells whether it worked.
    explicit StuckFifo(const QString& path);
    ~StuckFifo();
    StuckFifo(const StuckFifo&) = delete;
    StuckFifo& operator=(const StuckFifo&) = delete;

    bool ready() const { return m_ready; }
    QString path() const { return m_path; }
    // Everything that waits in the pipe, taken out.
    QByteArray drain();

private:
    QString m_path;
    int m_reader = -1;
    bool m_ready = false;
};

} // namespace qpos::test
