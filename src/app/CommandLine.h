#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// What the command line asks for: paths to open, or text to print and an exit status.
struct CommandLine {
    // Absolute paths in the file system's bytes, in the order given.
    QList<QByteArray> paths;
    // Set when the program ends at once: 0 after --help or --version, 2 for an unknown option.
    std::optional<int> exitCode;
    QString output;  // for standard output
    QString errors;  // for standard error
};

// Reads the arguments after the program's name: -h/--help, -v/--version and paths ("--"
// ends the options). Relative paths are taken against currentDirectory; arguments are bytes,
// so a name that is no valid text comes through unchanged.
CommandLine readCommandLine(const QList<QByteArray>& arguments, const QByteArray& currentDirectory);
