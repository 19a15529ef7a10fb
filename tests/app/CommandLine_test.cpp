/*
 * Checks readCommandLine with tables of raw byte arguments and one fixed working directory. One
 * test covers arguments that set an exit code and a text, the other those that leave the exit code
 * unset and give paths. The arguments of a row, joined by blanks, label its failures.
 */
#include "app/CommandLine.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

namespace {

const QByteArray cwd = QByteArrayLiteral("/home/user/work dir");

TEST(CommandLine, HelpVersionAndUnknownOptionsEndAtOnce)
{
    const struct {
        QList<QByteArray> arguments;
        int exitCode;
        const char* outputStart;  // of standard output, or of standard error when it is empty
    } cases[] = {
        {{"--help"}, 0, "Usage: quorvel [options] [--] [path...]\n"},
        {{"-h", "/tmp"}, 0, "Usage: quorvel"},
        {{"--version"}, 0, "Quorvel " QUORVEL_VERSION "\n"},
        {{"-v"}, 0, "Quorvel "},
        {{"--bogus"}, 2, "quorvel: Unknown option 'bogus'.\n\nUsage: quorvel"},
        {{"/tmp", "-x"}, 2, "quorvel: Unknown option 'x'."},
        {{"--caf\xc3\xa9"}, 2, "quorvel: Unknown option 'caf\xc3\xa9'."},
    };
    for (const auto& c : cases) {
        const CommandLine line = readCommandLine(c.arguments, cwd);
        const QString label = QString::fromLatin1(c.arguments.join(' '));
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(line.exitCode.has_value()) << label;
        EXPECT_EQ(*line.exitCode, c.exitCode) << label;
        EXPECT_TRUE(line.paths.isEmpty()) << label;
        // The exit code picks the stream: 0 puts the text in output, 2 in errors, and the other
        // one must stay empty.
        const QString& text = c.exitCode == 0 ? line.output : line.errors;
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.outputStart))) << label << ": " << text;
        EXPECT_TRUE((c.exitCode == 0 ? line.errors : line.output).isEmpty()) << label;
        if (text.contains(QStringLiteral("Usage:"))) {
            EXPECT_TRUE(text.contains(QStringLiteral("--version"))) << label;
            // A keyboard user is told how to leave the editor and reach the other regions.
            for (const char* key : {"Ctrl+Tab", "F6, Shift+F6", "F10", "Shift+F1"})
                EXPECT_TRUE(text.contains(QLatin1String(key))) << label << ": no " << key;
        }
    }
}

TEST(CommandLine, PathsComeBackAbsoluteAndByteForByte)
{
    // Paths are bytes because a file name need not be valid UTF-8: the lone \xe9 must come back
    // unchanged. After "--" even "--help" is a path, a single "-" is one too, and an empty
    // argument gives none.
    const struct {
        QList<QByteArray> arguments;
        QList<QByteArray> paths;
    } cases[] = {
        {{}, {}},
        {{"notes.txt"}, {cwd + "/notes.txt"}},
        {{"/abs/a b.gif", "rel dir/"}, {"/abs/a b.gif", cwd + "/rel dir/"}},
        {{"--", "-notes.txt", "--help"}, {cwd + "/-notes.txt", cwd + "/--help"}},
        {{"-"}, {cwd + "/-"}},
        {{"caf\xe9.txt", "/\xff\xfe"}, {cwd + "/caf\xe9.txt", "/\xff\xfe"}},
        {{""}, {}},
    };
    for (const auto& c : cases) {
        const CommandLine line = readCommandLine(c.arguments, cwd);
        // Latin-1 maps every byte to one character, so rows with invalid UTF-8 still get a label.
        const QString label = QString::fromLatin1(c.arguments.join(' '));
        EXPECT_FALSE(line.exitCode.has_value()) << label << ": " << line.errors;
        EXPECT_EQ(line.paths, c.paths) << label;
    }
}

} // namespace
