#pragma once
// The station's message table: the texts shown to the cashier and the few fixed texts the code
// compares with, each under a stable number (64832..64991). Texts keep their blanks exactly; "\r"
// in a text is a line break.
#include "Prompter.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

class QWidget;

// The numbers the code compares with or stores (the rest are used where they are shown).
namespace msgid {
constexpr int Caption = 64886;          // "提示", the common caption of message boxes
constexpr int DecimalPoint = 64834;     // character sets of the input checks
constexpr int Digits = 64835;
constexpr int EditKeys = 64836;
constexpr int EntryKeys = 64837;
constexpr int KeyChars = 64838;
constexpr int MemberPrice = 64917;      // "使用会员价"
constexpr int MemberDiscount = 64918;   // "使用折扣"
constexpr int StoredValuePayWay = 64957; // "SAV"
constexpr int CashierValid = 64962;     // "正常"
constexpr int SaleMode = 64963;         // "销 售"
constexpr int ReturnMode = 64964;       // "退 货"
constexpr int NoDevice = 64979;         // "无"
constexpr int NormalWorkMode = 64984;   // "正常模式"
constexpr int PracticeWorkMode = 64985; // "练习模式"
constexpr int PrintAtCheckoutText = 64986;
constexpr int PrintOnScanText = 64987;
constexpr int PrintReportText = 64988;
} // namespace msgid

constexpr int FirstInputMode = 0;
constexpr int LastInputMode = 26;

// The text of a message; empty for a number that is not in the table.
QString LoadStr(int id);

// The name and prompt of an input mode (0..26) as the sales screen shows it; empty outside.
QString ModeName(int mode);

// Fills the placeholders of a message in one pass: %s text, %d integer, %f a number with two
// decimals, %m money (money::formatCurrency), %% a percent sign. An argument is never read as a
// pattern, so a "%s" inside it stays as it is. A placeholder without an argument is left as written;
// arguments beyond the placeholders are ignored.
QString FormatMsg(const QString& pattern, const QVariantList& args);
QString FormatMsg(int id, const QVariantList& args);

// Message boxes through qpos::services().prompter, plain text, with the caption of message 64886
// unless one is given.
qpos::PromptAnswer ShowMsg(const QString& text, qpos::PromptIcon icon = qpos::PromptIcon::Information,
                           qpos::PromptButtons buttons = qpos::PromptButtons::Ok, QWidget* owner = nullptr,
                           const QString& caption = QString());
qpos::PromptAnswer ShowMsg(int id, const QVariantList& args = {},
                           qpos::PromptIcon icon = qpos::PromptIcon::Information,
                           qpos::PromptButtons buttons = qpos::PromptButtons::Ok, QWidget* owner = nullptr,
                           const QString& caption = QString());
// A Yes/No question with the question icon; true when the answer is Yes.
bool AskYesNo(int id, const QVariantList& args = {}, QWidget* owner = nullptr,
              const QString& caption = QString());
