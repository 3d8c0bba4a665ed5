#pragma once
#include <QString>
#include <optional>

namespace qpos { class ServerConnection; }

// The member's points of the last sale (JvdVipCurrentAmount) for the receipt, read from the back
// office by card and the branch's first two characters. Nothing when there is no row or the
// server cannot answer: the receipt then goes on without member lines.
std::optional<double> ReadMemberPoints(qpos::ServerConnection* conn, const QString& cardNo, const QString& branchNo);
