#pragma once
#include "platform/ui/Dialogs.h"
#include "support/QtPrint.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

// Answers every dialog of the program from a script and records what was shown, so no test
// waits on a real modal window. Installed for its lifetime.
class ScriptedDialogs : public platform::DialogProvider {
public:
    struct Shown {
        QString kind;      // "messageDlg", "errorBox", "messageBox", "askReplace", "inputBox", "saveFileName", "beep"
        QString caption;   // the caption the box would carry
        QString text;
        platform::MsgType type = platform::MsgType::Information;
        platform::MsgButtons buttons = platform::MsgButtons::Ok;
        platform::SaveDialogRequest save;
        platform::InputRequest input;
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // Queued answers, taken in order; without one a question is answered No / Cancel.
    void answer(platform::MsgResult result) { answers_.push_back(result); }
    void answerInput(std::optional<QString> text) { inputs_.push_back(std::move(text)); }
    void answerSave(std::optional<QString> path) { saves_.push_back(std::move(path)); }

    const std::vector<Shown>& shown() const { return shown_; }
    const Shown& last() const { return shown_.back(); }
    // Texts of all boxes shown, in order ("beep" for a beep).
    QStringList texts() const;
    void clear() { shown_.clear(); }

    platform::MsgResult messageDlg(const QString& text, platform::MsgType type,
                                   platform::MsgButtons buttons) override;
    void errorBox(const QString& caption, const QString& text) override;
    platform::MsgResult messageBox(const QString& caption, const QString& text,
                                   platform::MsgType icon, platform::MsgButtons buttons) override;
    platform::MsgResult askReplace(const QString& text) override;
    std::optional<QString> inputBox(const platform::InputRequest& request) override;
    std::optional<QString> saveFileName(const platform::SaveDialogRequest& request) override;
    void beep() override;

private:
    platform::MsgResult nextAnswer(platform::MsgResult fallback);

    std::deque<platform::MsgResult> answers_;
    std::deque<std::optional<QString>> inputs_;
    std::deque<std::optional<QString>> saves_;
    std::vector<Shown> shown_;
};
