#include "LocalFile.h"

#include "Exception.h"
#include "FileNames.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An open descriptor of a readable regular file, closed on scope exit.
class RegularFile {
public:
    explicit RegularFile(const QString& absolutePath) : name_(absolutePath) {
        if (!absolutePath.startsWith(QLatin1Char('/'))) Fail(QStringLiteral("the path is not absolute"));
        bytes_ = EncodeFileName(absolutePath);
        // Non-blocking, so opening a FIFO returns at once instead of waiting
        // for a writer.
        fd_ = ::open(bytes_.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) Fail(QString::fromLocal8Bit(std::strerror(errno)));
        struct stat info {};
        if (::fstat(fd_, &info) != 0) Fail(QString::fromLocal8Bit(std::strerror(errno)));
        if (S_ISDIR(info.st_mode)) Fail(QStringLiteral("it is a directory"));
        if (!S_ISREG(info.st_mode)) Fail(QStringLiteral("it is not a regular file"));
        size_ = std::size_t(info.st_size);
    }
    ~RegularFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    [[noreturn]] void Fail(const QString& reason) const {
        throw Exception(QStringLiteral("Cannot open \"%1\": %2").arg(name_, reason));
    }

    int fd_ = -1;
    QString name_;
    QByteArray bytes_;
    std::size_t size_ = 0;
};

} // namespace

QByteArray CheckLocalFile(const QString& absolutePath) { return RegularFile(absolutePath).bytes_; }

QByteArray ReadLocalFile(const QString& absolutePath, std::size_t limit) {
    RegularFile file(absolutePath);
    if (file.size_ > limit) file.Fail(QStringLiteral("the file is too large"));
    QByteArray content;
    content.resize(qsizetype(file.size_));
    std::size_t done = 0;
    while (done < file.size_) {
        const ssize_t n = ::read(file.fd_, content.data() + done, file.size_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) file.Fail(QString::fromLocal8Bit(std::strerror(errno)));
        if (n == 0) break;  // shrank while being read: take what is there
        done += std::size_t(n);
    }
    content.truncate(qsizetype(done));
    return content;
}
