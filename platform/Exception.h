#pragma once
// Base class of every error the player's own components raise. Handlers catch
// it (and std::exception in general) and hand it to the default error display,
// because Qt cannot carry an exception out of a slot.

#include <QString>
#include <stdexcept>

class Exception : public std::runtime_error {
public:
    explicit Exception(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const noexcept { return message_; }

private:
    QString message_;
};

// Raised by the media player when an operation needs an open file and none is.
class EMediaNotOpen : public Exception {
public:
    using Exception::Exception;
};

// Raised when a drive or directory cannot be entered. When the system
// refused, the folder and the system's reason are kept apart as well, so a
// caller can say what it was trying to do in its own words.
class EInOutError : public Exception {
public:
    using Exception::Exception;
    EInOutError(const QString& message, const QString& path, const QString& reason)
        : Exception(message), path_(path), reason_(reason) {}
    const QString& Path() const noexcept { return path_; }
    const QString& Reason() const noexcept { return reason_; }

private:
    QString path_;
    QString reason_;
};
