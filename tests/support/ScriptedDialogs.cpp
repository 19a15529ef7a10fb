/*
 * Stands in for the program's message, input and file dialogs while a test runs. Construction
 * hands the object to platform::setDialogs; from then on a dialog call appends a Shown record and
 * returns at once, with an answer from the front of a queue or a default when that queue is empty.
 * Questions share one queue, while input boxes and save dialogs have one each, so answers must be
 * queued before the code under test asks, and in the order it asks.
 */
#include "support/ScriptedDialogs.h"
#include "platform/ui/Application.h"

using platform::MsgButtons;
using platform::MsgResult;
using platform::MsgType;

ScriptedDialogs::ScriptedDialogs() { platform::setDialogs(this); }
// Passes nullptr and not an earlier provider, so two of these objects must not overlap in time.
ScriptedDialogs::~ScriptedDialogs() { platform::setDialogs(nullptr); }

QStringList ScriptedDialogs::texts() const
{
    QStringList result;
    for (const Shown& s : shown_)
        result << (s.kind == QLatin1String("beep") ? QStringLiteral("beep") : s.text);
    return result;
}

MsgResult ScriptedDialogs::nextAnswer(MsgResult fallback)
{
    if (answers_.empty())
        return fallback;
    const MsgResult result = answers_.front();
    answers_.pop_front();
    return result;
}

MsgResult ScriptedDialogs::messageDlg(const QString& text, MsgType type, MsgButtons buttons)
{
    shown_.push_back({QStringLiteral("messageDlg"), platform::messageCaption(type), text, type, buttons, {}, {}});
    // Anything but a plain Ok box counts as a question and falls back to No.
    return buttons == MsgButtons::Ok ? nextAnswer(MsgResult::Ok) : nextAnswer(MsgResult::No);
}

void ScriptedDialogs::errorBox(const QString& caption, const QString& text)
{
    // Takes no answer from the queue, so a queued one stays for the next question.
    shown_.push_back({QStringLiteral("errorBox"), caption, text,
                      MsgType::Error, MsgButtons::Ok, {}, {}});
}

MsgResult ScriptedDialogs::messageBox(const QString& caption, const QString& text, MsgType icon,
                                      MsgButtons buttons)
{
    shown_.push_back({QStringLiteral("messageBox"), caption, text, icon, buttons, {}, {}});
    return buttons == MsgButtons::Ok ? nextAnswer(MsgResult::Ok) : nextAnswer(MsgResult::No);
}

MsgResult ScriptedDialogs::askReplace(const QString& text)
{
    shown_.push_back({QStringLiteral("askReplace"), platform::messageCaption(MsgType::Confirmation), text,
                      MsgType::Confirmation, MsgButtons::YesNo, {}, {}});
    return nextAnswer(MsgResult::No);
}

namespace {

// The next scripted answer, or none (a cancelled box) when the script has run out.
std::optional<QString> takeNext(std::deque<std::optional<QString>>& answers)
{
    if (answers.empty())
        return std::nullopt;
    // A queued nullopt is a scripted cancel: it is consumed here, unlike the empty queue, which
    // yields the same result.
    const bool given = answers.front().has_value();
    QString text = given ? std::move(*answers.front()) : QString();
    answers.pop_front();
    if (!given)
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QString> ScriptedDialogs::inputBox(const platform::InputRequest& request)
{
    shown_.push_back({QStringLiteral("inputBox"), request.caption, request.prompt,
                      MsgType::Information, MsgButtons::Ok, {}, request});
    return takeNext(inputs_);
}

std::optional<QString> ScriptedDialogs::saveFileName(const platform::SaveDialogRequest& request)
{
    shown_.push_back({QStringLiteral("saveFileName"), request.title, request.fileName,
                      MsgType::Information, MsgButtons::Ok, request, {}});
    return takeNext(saves_);
}

void ScriptedDialogs::beep()
{
    shown_.push_back({QStringLiteral("beep"), {}, {}, MsgType::Information, MsgButtons::Ok, {}, {}});
}
