#pragma once
#include <QString>
#include <optional>

class QWidget;

namespace qpos {

enum class PromptIcon { None, Information, Question, Warning, Stop };
enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class PromptAnswer { Ok, Cancel, Yes, No };

// Every message box and the one-line input box of the station go through here. Texts are
// always shown as plain text; a "\r" in a message text is a line break.
class Prompter {
public:
    virtual ~Prompter() = default;
    virtual PromptAnswer message(QWidget* owner, const QString& caption, const QString& text,
                                 PromptIcon icon, PromptButtons buttons = PromptButtons::Ok,
                                 std::optional<PromptAnswer> defaultButton = std::nullopt) = 0;
    // Returns the typed text, or nothing when cancelled.
    virtual std::optional<QString> input(QWidget* owner, const QString& caption, const QString& prompt,
                                         const QString& initialText, bool hideTyping = false) = 0;
    // A failure that must not pass unseen (a sale that could not be stored): the box stays until it
    // is closed on purpose, with Esc or a click on its button. The keys a scanner types, its Enter
    // among them, do not close it.
    virtual void alarm(QWidget* owner, const QString& caption, const QString& text);
};

class WidgetPrompter final : public Prompter {
public:
    PromptAnswer message(QWidget* owner, const QString& caption, const QString& text, PromptIcon icon,
                         PromptButtons buttons, std::optional<PromptAnswer> defaultButton) override;
    std::optional<QString> input(QWidget* owner, const QString& caption, const QString& prompt,
                                 const QString& initialText, bool hideTyping) override;
    void alarm(QWidget* owner, const QString& caption, const QString& text) override;
};

} // namespace qpos
