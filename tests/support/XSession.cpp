#include "XSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <stdexcept>

namespace qpos::test {

namespace {

constexpr int kFirstDisplay = 140;
constexpr int kLastDisplay = 400;

bool displayTaken(int n)
{
    return QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))
        || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n));
}

} // namespace

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (condition())
            return true;
        if (clock.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(50);
    }
}

XSession::~XSession()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

void XSession::start()
{
    // Another test may pick the same free number at the same moment: Xvfb then fails on its lock
    // file and the next number is tried.
    for (int n = kFirstDisplay + int(QCoreApplication::applicationPid() % 100); n < kLastDisplay; ++n) {
        if (displayTaken(n))
            continue;
        const QString display = QStringLiteral(":%1").arg(n);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        if (!m_server.waitForStarted(10000))
            throw std::runtime_error("Xvfb does not start (is it installed? scripts/deps installs it)");
        const bool up = waitUntil([&] {
            return m_server.state() != QProcess::Running
                || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n));
        }, std::chrono::seconds(20));
        if (up && m_server.state() == QProcess::Running) {
            m_display = display;
            return;
        }
        m_server.kill();
        m_server.waitForFinished(5000);
    }
    throw std::runtime_error("no free X display number for Xvfb");
}

QString XSession::xdotool(const QStringList& args, bool* ok) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    const bool finished = p.waitForFinished(20000);
    if (ok)
        *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput());
}

QStringList XSession::windowNames() const
{
    const QString out = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                 QStringLiteral("."), QStringLiteral("getwindowname"), QStringLiteral("%@")});
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString XSession::focusedWindowName() const
{
    bool ok = false;
    const QString out = xdotool({QStringLiteral("getwindowfocus"), QStringLiteral("getwindowname")}, &ok);
    return ok ? out.trimmed() : QString();
}

bool XSession::waitForWindow(const QString& part, std::chrono::milliseconds timeout) const
{
    return waitUntil([&] {
        const QStringList names = windowNames();
        return std::any_of(names.begin(), names.end(), [&](const QString& n) { return n.contains(part); });
    }, timeout);
}

bool XSession::waitForNoWindow(const QString& part, std::chrono::milliseconds timeout) const
{
    return waitUntil([&] {
        const QStringList names = windowNames();
        return std::none_of(names.begin(), names.end(), [&](const QString& n) { return n.contains(part); });
    }, timeout);
}

bool XSession::waitForFocus(const QString& part, std::chrono::milliseconds timeout) const
{
    return waitUntil([&] { return focusedWindowName().contains(part); }, timeout);
}

void XSession::type(const QString& text) const
{
    bool ok = false;
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}, &ok);
    if (!ok)
        throw std::runtime_error("xdotool type failed");
}

void XSession::keys(const QStringList& names) const
{
    bool ok = false;
    xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("40")} + names, &ok);
    if (!ok)
        throw std::runtime_error("xdotool key failed");
}

QString XSession::focusedWindowId() const
{
    bool ok = false;
    const QString out = xdotool({QStringLiteral("getwindowfocus")}, &ok);
    return ok ? out.trimmed() : QString();
}

bool XSession::waitForFocusToLeave(const QString& id, std::chrono::milliseconds timeout) const
{
    return waitUntil([&] { return focusedWindowId() != id; }, timeout);
}

void XSession::movePointer(int x, int y) const
{
    bool ok = false;
    xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y)}, &ok);
    if (!ok)
        throw std::runtime_error("xdotool mousemove failed");
}

bool XSession::screenshot(const QString& path) const
{
    QProcess p;
    p.start(QStringLiteral("xwd"), {QStringLiteral("-root"), QStringLiteral("-display"), m_display,
                                    QStringLiteral("-out"), path});
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace qpos::test
