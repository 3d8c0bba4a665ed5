#include "ProgramExit.h"

#include "LocalDatabase.h"
#include "Prompter.h"
#include "ServerConnection.h"
#include "Services.h"

#include <QCoreApplication>

#include <exception>
#include <optional>

namespace qpos {

namespace {

// Main thread only, as are the handlers that throw ProgramExit.
std::optional<int> g_requestedExit;

QString applicationTitle()
{
    const QString display = QGuiApplication::applicationDisplayName();
    return display.isEmpty() ? QCoreApplication::applicationName() : display;
}

// `alarm`: a box that the scanner's next Enter does not close (Prompter::alarm).
void showError(const QString& text, bool alarm = false)
{
    // The box must never let a second exception out of notify(): that would end the program.
    try {
        if (alarm)
            services().prompter->alarm(nullptr, applicationTitle(), text);
        else
            services().prompter->message(nullptr, applicationTitle(), text, PromptIcon::Stop, PromptButtons::Ok);
    } catch (...) {
        qCritical("Unhandled error: %s", qUtf8Printable(text));
    }
}

} // namespace

QString localFailureText(const LocalDbError& error)
{
    QString text = QString::fromUtf8(error.what()) + QStringLiteral("\r刚才的操作没有完成。");
    if (error.diskFull())
        text += QStringLiteral("请腾出磁盘空间后再试。");
    return text;
}

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const ProgramExit& exit) {
        requestExit(exit.code);
    } catch (const ServerError& error) {
        // In the station's words: never the driver's text, which may name the host.
        showError(error.cashierText());
    } catch (const LocalDbError& error) {
        // What the till did not store must not pass unseen, nor be closed by the next scan.
        showError(localFailureText(error), true);
    } catch (const std::exception& error) {
        showError(QString::fromUtf8(error.what()));
    } catch (...) {
        showError(QStringLiteral("发生了未知错误。"));
    }
    return false;
}

void requestExit(int code)
{
    // The first request decides the code; later ones only repeat the quit.
    if (!g_requestedExit)
        g_requestedExit = code;
    QCoreApplication::exit(*g_requestedExit);
}

void throwIfExitRequested()
{
    if (!g_requestedExit)
        return;
    // The exception carries the request on from here; notify() records it again if a handler lets it out.
    const int code = *g_requestedExit;
    g_requestedExit.reset();
    throw ProgramExit{code};
}

} // namespace qpos
