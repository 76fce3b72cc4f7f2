#pragma once
// Tells whether anything opened or read a file in a directory since the
// watch began (Linux inotify), to prove that disguised playlists never reach
// the file they point at.

#include "FileNames.h"

#include <QString>
#include <QStringList>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace robustness {

class FileWatch {
public:
    explicit FileWatch(const QString& directory) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) ok_ = ::inotify_add_watch(fd_, EncodeFileName(directory).constData(), IN_OPEN | IN_ACCESS) >= 0;
    }
    ~FileWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    bool Ok() const { return ok_; }

    // Names opened or read since the last call (or since the watch began).
    QStringList Touched() {
        QStringList names;
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                names << (e->len ? DecodeFileName(QByteArray(e->name)) : QStringLiteral("(the directory)"));
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return names;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

} // namespace robustness
