#pragma once
#include <QByteArray>
#include <QtGlobal>

// Sets an environment variable for its lifetime, then puts back what was there.
class EnvSetting {
public:
    EnvSetting(const char* name, const QByteArray& value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~EnvSetting()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    EnvSetting(const EnvSetting&) = delete;
    EnvSetting& operator=(const EnvSetting&) = delete;

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};
