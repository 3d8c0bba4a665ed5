#include "CashierSwitch.h"

#include "InputModes.h"
#include "LocalDatabase.h"
#include "Prompter.h"
#include "untConstant.h"
#include "untGlobal.h"

namespace {

constexpr int kMsgModeCaption = 64960;
constexpr int kMsgNoRight = 64961;
constexpr int kMsgUnknownCashier = 64968;
constexpr int kMsgInvalidStatus = 64969;
constexpr int kMsgWrongPassword = 64970;

} // namespace

CashierSwitch::CashierSwitch(CashierSwitchHost& host, int modeNum, QWidget* owner)
    : m_host(host), m_modeNum(modeNum), m_owner(owner)
{
}

void CashierSwitch::loadCashiers()
{
    LoadCashierList(m_cashiers, [this] { m_host.goOffline(); }, m_owner);
}

QString CashierSwitch::caption() const
{
    if (m_modeNum == 0)
        return QStringLiteral("收银员用户切换");
    return FormatMsg(kMsgModeCaption, {input_mode::title(m_modeNum)});
}

QString CashierSwitch::prompt() const
{
    return m_modeNum == 0 ? QStringLiteral("请按正确的身份登录...") : QStringLiteral("请输入员工代码及密码...");
}

CashierSwitch::Next CashierSwitch::confirm(const QString& typedId, const QString& typedPassword,
                                           const std::function<void()>& closing)
{
    using namespace cashier_check;
    CashierEntry entry;
    switch (CheckCashierEntry(m_cashiers, typedId, typedPassword, entry)) {
    case WrongPassword:
        ShowMsg(kMsgWrongPassword, {}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, m_owner);
        return countWrongTry(Next::FocusPassword);
    case InvalidStatus:
        ShowMsg(kMsgInvalidStatus, {typedId.trimmed()}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok, m_owner);
        return countWrongTry(Next::FocusId);
    case Accepted:
        if (closing)
            closing();
        if (m_modeNum == 0)
            switchTo(entry);
        else
            approve(entry);
        return Next::Close;
    default:   // no such cashier (an empty list included)
        ShowMsg(kMsgUnknownCashier, {typedId.trimmed()}, qpos::PromptIcon::Information, qpos::PromptButtons::Ok,
                m_owner);
        return countWrongTry(Next::FocusId);
    }
}

CashierSwitch::Next CashierSwitch::countWrongTry(Next retry)
{
    ++m_wrongTries;
    if (m_wrongTries < MaxTries)
        return retry;
    ShowMsg(QStringLiteral("您已进行了三次错误尝试！"), qpos::PromptIcon::Information, qpos::PromptButtons::Ok, m_owner);
    m_approver.clear();
    return Next::Close;
}

void CashierSwitch::switchTo(const CashierEntry& entry)
{
    // The local tables first: when they cannot be written (a full disk) the cashier is not switched
    // and the failure reaches the cashier. A finished sale may have given way to an empty one by
    // then, as it does at its next key.
    m_host.startFreshSale();
    // Another cashier does not inherit the suspended sales. Both ids are the cashier list's spelling:
    // the same cashier typed in other letter case keeps them.
    if (entry.id != CashierID && !ClearHungSales())
        throw qpos::LocalDbError(QStringLiteral("本地数据库操作失败：挂单无法清除，没有切换收银员"));
    CashierID = entry.id;
    CashierName = entry.name;
    CashierPass = entry.passHash;
    CashierRights = entry.rights;
    ShowMsg(QStringLiteral("成功切换用户！"), qpos::PromptIcon::Information, qpos::PromptButtons::Ok, m_owner);
    m_host.showCashier();
}

void CashierSwitch::approve(const CashierEntry& entry)
{
    if (HasRight(entry.rights, m_modeNum)) {
        m_approver = entry.id;
        return;
    }
    m_approver.clear();
    ShowMsg(kMsgNoRight, {entry.id, input_mode::title(m_modeNum)}, qpos::PromptIcon::Stop, qpos::PromptButtons::Ok,
            m_owner);
}
