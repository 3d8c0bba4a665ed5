#pragma once
#include <QApplication>
#include <QString>

namespace qpos {

// "End the program at once": thrown from anywhere on the main thread and caught in main(),
// which then leaves with the code.
struct ProgramExit {
    int code = 0;
};

// QApplication whose notify() catches an exception escaping an event handler, shows it in a box
// captioned with the application title and lets the station go on. A failure of the local database
// gets a box that only Esc closes (Prompter::alarm), saying that what was asked did not happen.
// A ProgramExit escaping a handler is not shown: it is recorded and every running event loop is
// told to quit, so a modal exec() returns; the code after such an exec() calls
// throwIfExitRequested() to carry it on to main().
// From the request until main() leaves, Qt also returns at once from any event loop started anew
// (a later dialog's exec() returns without waiting), so nothing waits for the cashier on the way out.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

class LocalDbError;
// The text of the box that tells that the local database did not take what was asked of it (a line,
// a sale, the start of the next sale, an exchange): what failed, that it did not happen, and on a
// full disk what to do.
QString localFailureText(const LocalDbError& error);

// Throws the recorded ProgramExit, if a handler asked for one (and forgets it: the exception carries it on).
void throwIfExitRequested();
// Records an exit request as notify() does (for code that runs outside any handler). The first
// request's code is kept until it is thrown.
void requestExit(int code);

} // namespace qpos
