#include "Prompter.h"

#include "ScreenWait.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace qpos {

namespace {

// A message text uses "\r" (or "\r\n") for a line break.
QString lineBreaks(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

QMessageBox::Icon boxIcon(PromptIcon icon)
{
    switch (icon) {
    case PromptIcon::None: return QMessageBox::NoIcon;
    case PromptIcon::Information: return QMessageBox::Information;
    case PromptIcon::Question: return QMessageBox::Question;
    case PromptIcon::Warning: return QMessageBox::Warning;
    case PromptIcon::Stop: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons boxButtons(PromptButtons buttons)
{
    switch (buttons) {
    case PromptButtons::Ok: return QMessageBox::Ok;
    case PromptButtons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case PromptButtons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case PromptButtons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

QMessageBox::StandardButton boxButton(PromptAnswer answer)
{
    switch (answer) {
    case PromptAnswer::Ok: return QMessageBox::Ok;
    case PromptAnswer::Cancel: return QMessageBox::Cancel;
    case PromptAnswer::Yes: return QMessageBox::Yes;
    case PromptAnswer::No: return QMessageBox::No;
    }
    return QMessageBox::NoButton;
}

// The first button of the set, the default when the caller names none.
PromptAnswer firstAnswer(PromptButtons buttons)
{
    return buttons == PromptButtons::Ok || buttons == PromptButtons::OkCancel ? PromptAnswer::Ok : PromptAnswer::Yes;
}

// What a box closed without a button click means: the safe answer of the set.
PromptAnswer escapeAnswer(PromptButtons buttons)
{
    switch (buttons) {
    case PromptButtons::Ok: return PromptAnswer::Ok;
    case PromptButtons::YesNo: return PromptAnswer::No;
    case PromptButtons::OkCancel:
    case PromptButtons::YesNoCancel: return PromptAnswer::Cancel;
    }
    return PromptAnswer::Cancel;
}

} // namespace

PromptAnswer WidgetPrompter::message(QWidget* owner, const QString& caption, const QString& text, PromptIcon icon,
                                     PromptButtons buttons, std::optional<PromptAnswer> defaultButton)
{
    QMessageBox box(owner);
    box.setWindowTitle(caption);
    box.setTextFormat(Qt::PlainText);
    box.setText(lineBreaks(text));
    box.setIcon(boxIcon(icon));
    box.setStandardButtons(boxButtons(buttons));

    QMessageBox::StandardButton preferred = boxButton(defaultButton.value_or(firstAnswer(buttons)));
    if (!box.button(preferred)) // a default that is not among the buttons falls back to the first one
        preferred = boxButton(firstAnswer(buttons));
    box.setDefaultButton(preferred);
    box.setEscapeButton(boxButton(escapeAnswer(buttons)));

    ScreenWait::takeTypedAhead();
    {
        const CodesHeldAtBox codes(box, true);
        box.exec();
    }
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok: return PromptAnswer::Ok;
    case QMessageBox::Cancel: return PromptAnswer::Cancel;
    case QMessageBox::Yes: return PromptAnswer::Yes;
    case QMessageBox::No: return PromptAnswer::No;
    default: return escapeAnswer(buttons);
    }
}

void Prompter::alarm(QWidget* owner, const QString& caption, const QString& text)
{
    message(owner, caption, text, PromptIcon::Stop, PromptButtons::Ok);
}

void WidgetPrompter::alarm(QWidget* owner, const QString& caption, const QString& text)
{
    QMessageBox box(owner);
    box.setWindowTitle(caption);
    box.setTextFormat(Qt::PlainText);
    box.setText(lineBreaks(text));
    box.setIcon(QMessageBox::Critical);
    // No key but Esc presses the button: a scanner sends Enter after every code, and blanks within
    // some. Not an accepting button, which the box would make its default for Enter.
    QPushButton* close = box.addButton(QStringLiteral("关闭 (Esc)"), QMessageBox::RejectRole);
    close->setAutoDefault(false);
    close->setFocusPolicy(Qt::NoFocus);
    box.setEscapeButton(close);
    // What the failed step was doing is not done: the rest of the code that started it goes with it.
    ScreenWait::refuseCode();
    ScreenWait::takeTypedAhead();
    const CodesHeldAtBox held(box, false);
    box.exec();
}

std::optional<QString> WidgetPrompter::input(QWidget* owner, const QString& caption, const QString& prompt,
                                             const QString& initialText, bool hideTyping)
{
    QInputDialog dialog(owner);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(lineBreaks(prompt));
    for (QLabel* label : dialog.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    dialog.setTextEchoMode(hideTyping ? QLineEdit::Password : QLineEdit::Normal);
    dialog.setTextValue(initialText);
    ScreenWait::takeTypedAhead();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

} // namespace qpos
