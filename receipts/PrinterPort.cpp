#include "PrinterPort.h"

#include "CallThread.h"
#include "ReceiptLayout.h"
#include "StationConfig.h"
#include "untConstant.h"
#include "untGlobal.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString& text)
{
    throw PrinterError(text.toStdString());
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes the descriptor on every way out.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { if (m_fd >= 0) ::close(m_fd); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

int remainingMs(const QElapsedTimer& timer, int timeoutMs)
{
    return std::max(0, timeoutMs - static_cast<int>(timer.elapsed()));
}

// A terminal leaves what was written in its queue after write() returns; wait until it is out,
// else a close would wait for it without any limit of ours.
void drainTerminal(int fd, const QString& path, const QElapsedTimer& timer, int timeoutMs)
{
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
            return;
        if (remainingMs(timer, timeoutMs) == 0) {
            ::tcflush(fd, TCOFLUSH);
            fail(QStringLiteral("打印机 %1 在 %2 毫秒内没有收完数据").arg(path).arg(timeoutMs));
        }
        ::usleep(5000);
    }
}

} // namespace

bool PrinterPort::isQueueName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.\\-]{1,127}$"));
    return pattern.match(name).hasMatch();
}

PrinterPort::Target PrinterPort::resolve(const QString& port, const StationConfig& config)
{
    const QString name = port.trimmed();
    if (name.startsWith(QStringLiteral("\\\\"))) {
        // \\host\NAME, as the settings write a printer shared on the station itself
        QString queue = config.sharedPrinterQueue.isEmpty() ? name.section(QLatin1Char('\\'), -1) : config.sharedPrinterQueue;
        if (!isQueueName(queue))
            fail(QStringLiteral("共享打印机名 \"%1\" 不正确：只能由字母、数字和 _ . - 组成，最多 127 个字符").arg(queue));
        return {Target::Kind::Queue, queue};
    }
    const QString device = config.devicePath(name);
    if (name.isEmpty() || device.isEmpty())
        fail(QStringLiteral("打印端口 \"%1\" 不存在或没有在 Station.ini 中设置").arg(name));
    return {Target::Kind::Device, device};
}

void PrinterPort::write(const QString& port, const QByteArray& data, const StationConfig& config, int timeoutMs)
{
    const Target target = resolve(port, config);
    if (target.kind == Target::Kind::Queue)
        submitToQueue(target.name, data, timeoutMs);
    else
        writeDevice(target.name, data, timeoutMs);
}

void PrinterPort::writeDevice(const QString& path, const QByteArray& data, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    const QByteArray native = path.toLocal8Bit();
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        fail(QStringLiteral("打印机 %1 不存在：%2").arg(path, systemError(errno)));
    int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    if (S_ISREG(info.st_mode))
        flags |= O_APPEND;
    // No O_CREAT: a port never makes a file that is not there.
    Fd fd(::open(native.constData(), flags));
    if (fd.get() < 0)
        fail(QStringLiteral("打不开打印机 %1：%2").arg(path, systemError(errno)));

    const bool terminal = ::isatty(fd.get());
    if (terminal) {
        // Raw output: a line feed must reach the printer as 0A, never as 0D 0A. The line settings
        // (speed, parity, handshake) stay as the port holds them.
        termios tio {};
        if (::tcgetattr(fd.get(), &tio) != 0)
            fail(QStringLiteral("打印机 %1 的串口设置读不出：%2").arg(path, systemError(errno)));
        tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        if (::tcsetattr(fd.get(), TCSANOW, &tio) != 0)
            fail(QStringLiteral("打印机 %1 的串口设置不成功：%2").arg(path, systemError(errno)));
    }

    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd.get(), data.constData() + written, static_cast<size_t>(data.size() - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            fail(QStringLiteral("向打印机 %1 写入失败：%2").arg(path, systemError(errno)));
        const int wait = remainingMs(timer, timeoutMs);
        pollfd p {fd.get(), POLLOUT, 0};
        if (wait == 0 || ::poll(&p, 1, wait) == 0) {
            if (terminal)
                ::tcflush(fd.get(), TCOFLUSH);
            fail(QStringLiteral("打印机 %1 在 %2 毫秒内没有接收数据（脱机、缺纸或没有连接）").arg(path).arg(timeoutMs));
        }
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
            fail(QStringLiteral("打印机 %1 已断开").arg(path));
    }
    if (terminal)
        drainTerminal(fd.get(), path, timer, timeoutMs);
}

void PrinterPort::submitToQueue(const QString& queue, const QByteArray& data, int timeoutMs)
{
    if (!isQueueName(queue))
        fail(QStringLiteral("共享打印机名 \"%1\" 不正确").arg(queue));
    QElapsedTimer timer;
    timer.start();
    QProcess lp;
    lp.setProcessChannelMode(QProcess::SeparateChannels);
    // argv only: the name never passes through a shell.
    lp.start(QStringLiteral("lp"), {QStringLiteral("-d"), queue, QStringLiteral("-o"), QStringLiteral("raw")});
    if (!lp.waitForStarted(timeoutMs))
        fail(QStringLiteral("打印命令 lp 无法启动：%1").arg(lp.errorString()));
    lp.write(data);
    lp.closeWriteChannel();
    if (!lp.waitForFinished(std::max(1, remainingMs(timer, timeoutMs)))) {
        lp.kill();
        lp.waitForFinished(1000);
        fail(QStringLiteral("共享打印机 %1 在 %2 毫秒内没有接收打印任务").arg(queue).arg(timeoutMs));
    }
    if (lp.exitStatus() != QProcess::NormalExit || lp.exitCode() != 0) {
        const QString why = QString::fromLocal8Bit(lp.readAllStandardError()).trimmed();
        fail(QStringLiteral("共享打印机 %1 打印失败：%2").arg(queue, why));
    }
}

void StationPrinterOutput::send(const QByteArray& slip)
{
    // A printer that takes nothing holds the write for its whole deadline: the write runs on a thread
    // of its own so the screen goes on painting meanwhile, and the keys typed stay queued in order.
    static qpos::CallThread printerThread("printer");
    const QString port = BillPrinterPort;
    const StationConfig config = Station();
    printerThread.run([&] { PrinterPort::write(port, slip, config); });
}

void OpenCashDrawer(SlipOutput& output, const QString& billPrinterType)
{
    if (billPrinterType == LoadStr(msgid::NoDevice))
        return;
    output.send(ReceiptLayout::drawerPulse());
}

void OpenCashDrawer()
{
    StationPrinterOutput output;
    OpenCashDrawer(output, BillPrinterType);
}
