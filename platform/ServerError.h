#pragma once
#include <QString>

#include <stdexcept>

class QSqlError;

namespace qpos {

// A failed server call. sqlState() is PostgreSQL's SQLSTATE (empty when the link itself failed).
// what() is the technical account, for a log; cashierText() is what the station shows.
class ServerError : public std::runtime_error {
public:
    enum class Kind {
        Refused,         // the server answered with an error (sqlState() says which)
        CannotConnect,   // no connection could be made, or none is open
        LinkLost,        // the connection broke during the call
        Deadline         // the server did not answer in time; the connection was closed
    };
    ServerError(const QString& message, QString sqlState = {}, Kind kind = Kind::Refused);
    // The kind of a failure the driver reports: the link's (LinkLost) without a SQLSTATE or with one
    // of class 08 (connection exception), else the server's answer (Refused).
    static Kind kindOf(const QSqlError& error);

    const QString& sqlState() const { return m_sqlState; }
    Kind kind() const { return m_kind; }
    bool isLinkFailure() const { return m_kind != Kind::Refused; }
    // In the station's words, never naming the host, the user or the password: for a failed link
    // one fixed sentence, for a refusal the server's own message after a fixed sentence.
    QString cashierText() const;
    // The seconds a Deadline failure waited (0 for the other kinds).
    int waitedSeconds() const { return m_waitedSeconds; }
    void setWaitedSeconds(int seconds) { m_waitedSeconds = seconds; }
    // The sale functions' answers (backoffice/functions.sql): the same row again, or a known key
    // with different content.
    bool isAlreadyStored() const { return m_sqlState == QLatin1String("QP001"); }
    bool isConflict() const { return m_sqlState == QLatin1String("QP002"); }
    // The server refused what was sent for its values: the sale functions' own refusal (QP003), a
    // data exception (class 22, a numeric overflow among them) or an integrity-constraint violation
    // (class 23). The same values sent again get the same answer. A dropped link, a time-out or a
    // server going down never is one.
    bool isRefusedForValues() const
    {
        return m_sqlState.size() == 5
            && (m_sqlState == QLatin1String("QP003") || m_sqlState.startsWith(QLatin1String("22"))
                || m_sqlState.startsWith(QLatin1String("23")));
    }
private:
    QString m_sqlState;
    Kind m_kind;
    int m_waitedSeconds = 0;
};

} // namespace qpos
