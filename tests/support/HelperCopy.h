#pragma once
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <sys/types.h>
#include <vector>

// A private copy of the tests' helper program (tests/components/helper) in a temporary
// directory: the processes of one test are told apart from every other program's by the file
// they run. Its end kills whatever of the copy still runs and reaps our ended children, so no
// test leaves a process behind.
class HelperCopy {
public:
    explicit HelperCopy(const QString& builtHelper);
    ~HelperCopy();
    HelperCopy(const HelperCopy&) = delete;
    HelperCopy& operator=(const HelperCopy&) = delete;

    QString path() const { return path_; }
    QString dir() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

    // Command lines for the helper: sleep for `ms`; leave a process in the session that
    // sleeps for `ms` and end at once; write the words typed after `file`.
    QString sleepLine(int ms) const;
    QString leaveLine(int ms) const;
    QString argsLine(const QString& file, const QString& typedWords) const;
    // The words a run of argsLine wrote, in order; nothing when it did not run.
    static std::optional<QStringList> writtenWords(const QString& file);
    // The lines "key=value" an args run wrote about how it was started.
    static QString startInfo(const QString& file);

    // Processes running the copy now.
    std::vector<pid_t> pids() const;
    int running() const { return static_cast<int>(pids().size()); }

private:
    QTemporaryDir dir_;
    QString path_;
};
