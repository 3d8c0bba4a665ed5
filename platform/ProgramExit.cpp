#include "ProgramExit.h"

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

void showError(const QString& text)
{
    // The box must never let a second exception out of notify(): that would end the program.
    try {
        services().prompter->message(nullptr, applicationTitle(), text, PromptIcon::Stop, PromptButtons::Ok);
    } catch (...) {
        qCritical("Unhandled error: %s", qUtf8Printable(text));
    }
}

} // namespace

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
