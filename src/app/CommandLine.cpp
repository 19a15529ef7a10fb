/*
 * Turns the raw argument bytes into either a list of absolute paths or a text with an exit status.
 * The bytes are widened to one character each for Qt's parser and narrowed again on the way out,
 * so both conversions have to stay Latin-1. Nothing here prints or exits: the caller looks at
 * exitCode first and uses the paths only when it is unset. No application object is needed.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QStringList>

namespace {

// Every byte one character, so that the parser hands the paths back byte for byte; the options
// it looks for are ASCII.
QStringList asLatin1(const QList<QByteArray>& arguments)
{
    // The parser skips the first element as the program's name; without this one the first real
    // argument would be lost.
    QStringList list{QStringLiteral("quorvel")};
    for (const QByteArray& argument : arguments)
        list << QString::fromLatin1(argument);
    return list;
}

// The keyboard, as the manual's KEYS section tells it.
constexpr const char* keysText =
    "\nKeys:\n"
    "  Tab, Shift+Tab          Go round the controls, the same way back. In the editor Tab\n"
    "                          types a tab: Ctrl+Tab and Ctrl+Shift+Tab leave it.\n"
    "  F6, Shift+F6            Go to the next (previous) region: run box, browser,\n"
    "                          viewing area, editor buttons.\n"
    "  F10                     Open the menu bar.\n"
    "  Enter                   Open the file or directory chosen in the browser's lists;\n"
    "                          in the run box, run the program.\n"
    "  Menu, Delete            In the file list: the file's menu; delete the file.\n"
    "  F11, Escape             Full screen viewing area, and back to normal.\n"
    "  Ctrl+N, Ctrl+S, Ctrl+Shift+S, Ctrl+F, Ctrl+H, Ctrl+G\n"
    "                          New, Save, Save As, Find, Replace, Go to line.\n"
    "  Ctrl+Q                  Exit.\n"
    "Zip window:\n"
    "  Enter, Insert           Move the current entry of the source list down.\n"
    "  Delete                  Move the current entry of the destination list back.\n"
    "  Alt+I, Alt+A, Alt+L, Alt+E\n"
    "                          Include, Include all, Exclude all, Exclude.\n"
    "  Shift+F1                Extract the destination list's entries.\n"
    "  Escape                  Close the directory panel, or the window.\n";

QString usage(const QCommandLineParser& parser)
{
    // The parser names the program by its file, which it only knows once an application object
    // exists; this text is read before one does.
    QString text = parser.helpText();
    // Replaces only the text before the first newline, so the parser's description and option list
    // stay as they are.
    text.replace(0, text.indexOf(QLatin1Char('\n')), QStringLiteral("Usage: quorvel [options] [--] [path...]"));
    return text + QString::fromLatin1(keysText);
}

} // namespace

// The order of the checks decides mixed input: a parse error wins over --help, and --help over
// --version. With "--help --bogus" the result is status 2 and the text goes to errors.
CommandLine readCommandLine(const QList<QByteArray>& arguments, const QByteArray& currentDirectory)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("File browser with a plain-text editor, a picture viewer and a zip extractor."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Print this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Print the version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(
        QStringLiteral("path"),
        QStringLiteral("A directory to show in the browser, or a file to select and open as a double click would."),
        QStringLiteral("[path...]"));

    CommandLine line;
    if (!parser.parse(asLatin1(arguments))) {
        // The message quotes the argument as the parser got it: one character a byte.
        const QString message = QString::fromLocal8Bit(parser.errorText().toLatin1());
        // Both values go in through one arg() call, so a "%2" inside a quoted argument stays
        // literal instead of being filled in.
        line.errors = QStringLiteral("quorvel: %1\n\n%2").arg(message, usage(parser));
        line.exitCode = 2;
        return line;
    }
    if (parser.isSet(help)) {
        line.output = usage(parser);
        line.exitCode = 0;
        return line;
    }
    if (parser.isSet(version)) {
        line.output = QStringLiteral("Quorvel %1\n").arg(QStringLiteral(QUORVEL_VERSION));
        line.exitCode = 0;
        return line;
    }
    for (const QString& positional : parser.positionalArguments()) {
        // Undoes asLatin1: byte 0xE9 became U+00E9 and becomes 0xE9 again, whatever encoding the
        // name uses.
        const QByteArray path = positional.toLatin1();
        // Without this an empty argument would turn into the current directory with a slash after
        // it.
        if (path.isEmpty())
            continue;  // names nothing
        // With /home/u as current directory, "a.txt" gives "/home/u/a.txt" and "../b" gives
        // "/home/u/../b": dots and links are not resolved here.
        line.paths << (path.startsWith('/') ? path : currentDirectory + '/' + path);
    }
    return line;
}
