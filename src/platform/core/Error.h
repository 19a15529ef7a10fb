#pragma once
#include <QString>
#include <stdexcept>
#include <string>

namespace platform {

// A failure that carries the message the standard error box shows.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// An input/output failure with the system's error number.
class IOError : public Error {
public:
    explicit IOError(int errorCode)
        : Error(QStringLiteral("I/O error %1").arg(errorCode)), code_(errorCode) {}
    IOError(int errorCode, const QString& message) : Error(message), code_(errorCode) {}
    int code() const { return code_; }

private:
    int code_;
};

} // namespace platform
