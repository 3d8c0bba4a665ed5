/*
 * Sorts driver errors into lost link or server refusal, and words a stored failure for the
 * cashier.
 */
#include "ServerError.h"

#include <QSqlError>

#include <utility>

namespace qpos {

ServerError::ServerError(const QString& message, QString sqlState, Kind kind)
    : std::runtime_error(message.toStdString()), m_sqlState(std::move(sqlState)), m_kind(kind)
{
}

ServerError::Kind ServerError::kindOf(const QSqlError& error)
{
    // Outside connection errors the code decides: 08006 gives LinkLost, 23505 gives Refused.
    const QString state = error.nativeErrorCode();
    const bool link = error.type() == QSqlError::ConnectionError || state.isEmpty()
        || state.startsWith(QLatin1String("08"));
    return link ? Kind::LinkLost : Kind::Refused;
}

QString ServerError::cashierText() const
{
    switch (m_kind) {
    case Kind::CannotConnect:
        return QStringLiteral("无法连接数据库服务器。");
    case Kind::LinkLost:
        return QStringLiteral("与数据库服务器的连接已中断。");
    case Kind::Deadline:
        return QStringLiteral("数据库服务器%1秒内没有应答，连接已断开。").arg(m_waitedSeconds);
    case Kind::Refused:
        // Only a refusal reaches the return below, so what() never shows for the link failures
        // handled above.
        break;
    }
    return QStringLiteral("数据库服务器报告错误：") + QString::fromUtf8(what());
}

} // namespace qpos
