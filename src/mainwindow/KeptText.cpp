// Ending on SIGTERM or SIGHUP (a logout) as a close would, and keeping the editor's unsaved
// text for the next start to offer back.
#include "mainwindow/Quorvel.h"
#include "platform/core/Error.h"
#include "platform/editor/TLEdit.h"
#include "platform/os/FileIO.h"
#include "platform/os/TerminationSignals.h"
#include "platform/ui/Dialogs.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

// The list of kept texts not yet offered, one path a line.
QString offerList()
{
    return TQuorvel::keptTextDirectory() + QStringLiteral("/to-offer");
}

void writeAll(platform::ReplacementFile& file, const QByteArray& bytes)
{
    file.write(std::span<const char>(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace

QString TQuorvel::keptTextDirectory()
{
    return QString::fromStdString((platform::ReplacementFile::keptCopyDirectory() / "unsaved").string());
}

void TQuorvel::followTerminationSignals()
{
    terminationSignals_ = new platform::TerminationSignals([this](int) { endOnSignal(); }, this);
}

void TQuorvel::endOnSignal()
{
    // No one is there to answer a question: the text is kept, not saved over its file.
    try {
        keepUnsavedText();
    } catch (const platform::Error& e) {
        std::fprintf(stderr, "quorvel: %s\n", e.message().toLocal8Bit().constData());
    }
    quitMainLoop();
}

void TQuorvel::quitMainLoop()
{
    // exit() is lost on a loop not yet running, as while the window is first shown: a signal
    // that comes then ends the program once the main loop runs.
    if (QThread::currentThread()->loopLevel() == 0) {
        QTimer::singleShot(0, this, [this] { quitMainLoop(); });
        return;
    }
    QCoreApplication::exit(0);   // the windows and the single-copy guard go as after a close
}

QString TQuorvel::keepUnsavedText()
{
    if (!LEdit1->IsModified())
        return {};
    const QString dir = keptTextDirectory();
    if (!QDir().mkpath(dir))
        throw platform::Error(QStringLiteral("Cannot keep the unsaved text: cannot make %1").arg(dir));
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = dir + QStringLiteral("/unsaved-%1.txt")
                                   .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz")));
    {
        platform::ReplacementFile out(platform::filePath(path), platform::ReplacementFile::Sync::BeforeRename);
        writeAll(out, LEdit1->text().toUtf8());
        out.commit();
    }
    // Appended to what an earlier end left unoffered.
    QByteArray list;
    if (QFile old(offerList()); old.open(QIODevice::ReadOnly))
        list = old.readAll();
    platform::ReplacementFile out(platform::filePath(offerList()), platform::ReplacementFile::Sync::BeforeRename);
    writeAll(out, list + QFile::encodeName(path) + '\n');
    out.commit();
    return path;
}

void TQuorvel::offerKeptText()
{
    QFile list(offerList());
    if (!list.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> paths = list.readAll().split('\n');
    list.close();
    // Offered once: the texts stay where they are, and the question says where.
    list.remove();
    for (const QByteArray& line : paths) {
        const QString path = QFile::decodeName(line);
        if (path.isEmpty() || !QFile::exists(path))
            continue;
        if (platform::messageDlg(QStringLiteral("Quorvel was ended while a text was not saved. It is kept in %1.\n"
                                                "Open it in the editor?").arg(path),
                                 platform::MsgType::Confirmation, platform::MsgButtons::YesNo)
            == platform::MsgResult::Yes) {
            OpenInEditor(path);
            return;   // any other waits for the next start
        }
    }
}
