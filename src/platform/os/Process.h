#pragma once
#include "platform/files/FileIdentity.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace platform {

// Splits a command line into words by the quoting rules of the POSIX shell, with no expansion
// and no operators: unquoted blanks (space, tab, newline) separate words; outside quotes a
// backslash keeps the next character; '...' keeps everything up to the closing quote; "..."
// keeps everything, a backslash there escaping only $ ` " \ and newline; a backslash before a
// newline joins the lines. $, ~, *, |, ; > and the like are plain characters.
// Nothing when a quote is left open.
std::optional<QStringList> splitCommandLine(const QString& line);

// The word written so that splitCommandLine gives it back as one word, unchanged.
QString quoteWord(const QString& word);

// Ids of the running processes whose executable is the file `program`; a zombie has no executable
// left and is not listed. Processes we may not inspect (other users') are not listed either.
std::vector<pid_t> processesRunning(const FileIdentity& program);

// Ids of the running processes of the session `session`; zombies are not listed.
std::vector<pid_t> processesInSession(pid_t session);

// Start error numbers, always 1..31: the system's error number when it is below 32 (ENOENT 2,
// E2BIG 7, ENOEXEC 8, ENOMEM 12, EACCES 13, ENOTDIR 20, ETXTBSY 26, ...); ENAMETOOLONG and ELOOP
// (the program cannot be found) give ENOENT; ELIBBAD, ELIBACC and ELIBEXEC (a broken program
// file) give ENOEXEC; any other refusal gives EINVAL (22). An empty command line gives ENOENT, a
// quote left open or a NUL character gives EINVAL.
int startErrorNumber(int systemError);

// A program started from a command line, watched until it has ended: until the started process
// and every other process of the session it was started in have ended. Other processes that
// run the same program file are not its concern.
//
// The first word names the program, searched in PATH when it holds no '/'; the other words are
// its arguments exactly as split. Nothing is handed to a shell. The program runs in a session of
// its own (so it neither dies with us nor takes the terminal's signals), with default signal
// handling, no blocked signals, stdin from /dev/null, stdout and stderr shared with us and no
// other descriptor of ours.
//
// The 16-bit system passed a show command (normal, minimized, maximized, without activation,
// hidden) to a started program; X11 and Wayland programs choose their own first window state, so
// there is nothing to pass on here.
class ProgramInstance {
public:
    ProgramInstance() = default;
    // A child still running when its instance goes is left running (it becomes a zombie of ours
    // when it ends).
    ~ProgramInstance() = default;
    ProgramInstance(ProgramInstance&& other) noexcept;
    ProgramInstance& operator=(ProgramInstance&& other) noexcept;
    ProgramInstance(const ProgramInstance&) = delete;
    ProgramInstance& operator=(const ProgramInstance&) = delete;

    // Starts the program; a refused start gives an instance that holds the error number and
    // the reason.
    static ProgramInstance start(const QString& commandLine);

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    int error() const { return error_; }   // startErrorNumber(...) when refused, else 0
    // Why the start was refused, in words ("not found", "a quote is left open", ...); empty
    // when it was not.
    const QString& refusalReason() const { return reason_; }

    // True while the started process itself runs; reaps it once it has ended.
    bool childRunning();
    // The number of running processes of the launch: the started one and the others of its
    // session (which a process may leave, by starting a session of its own).
    int usageCount();
    // usageCount() > 0.
    bool inUse();

private:
    static ProgramInstance refused(const QString& commandLine, int systemError);
    int countOthers() const;

    pid_t pid_ = 0;   // also the id of its session
    int error_ = 0;
    QString reason_;
    bool reaped_ = false;
};

} // namespace platform
