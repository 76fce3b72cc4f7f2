#include "LocalFile.h"

#include "Exception.h"
#include "FileNames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A descriptor that is closed when its owner goes, also when the owner's
// constructor throws after opening it.
class UniqueFd {
public:
    UniqueFd() = default;
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    void Reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int Get() const { return fd_; }

private:
    int fd_ = -1;
};

// An open descriptor of a readable regular file, closed on scope exit.
class RegularFile {
public:
    explicit RegularFile(const QString& absolutePath) : name_(absolutePath) {
        if (!absolutePath.startsWith(QLatin1Char('/'))) Fail(QStringLiteral("the path is not absolute"));
        bytes_ = EncodeFileName(absolutePath);
        // Non-blocking, so opening a FIFO returns at once instead of waiting
        // for a writer.
        fd_.Reset(::open(bytes_.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (fd_.Get() < 0) Fail(QString::fromLocal8Bit(std::strerror(errno)));
        struct stat info {};
        if (::fstat(fd_.Get(), &info) != 0) Fail(QString::fromLocal8Bit(std::strerror(errno)));
        if (S_ISDIR(info.st_mode)) Fail(QStringLiteral("it is a directory"));
        if (!S_ISREG(info.st_mode)) Fail(QStringLiteral("it is not a regular file"));
        size_ = std::size_t(info.st_size);
    }
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    [[noreturn]] void Fail(const QString& reason) const {
        throw Exception(QStringLiteral("Cannot open \"%1\": %2").arg(name_, reason));
    }

    UniqueFd fd_;
    QString name_;
    QByteArray bytes_;
    std::size_t size_ = 0;
};

// Up to `count` bytes from the start of the file.
QByteArray ReadStart(const RegularFile& file, std::size_t count) {
    QByteArray content;
    content.resize(qsizetype(count));
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(file.fd_.Get(), content.data() + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) file.Fail(QString::fromLocal8Bit(std::strerror(errno)));
        if (n == 0) break;  // shrank while being read: take what is there
        done += std::size_t(n);
    }
    content.truncate(qsizetype(done));
    return content;
}

} // namespace

LocalFile CheckLocalFile(const QString& absolutePath, std::size_t headBytes) {
    const RegularFile file(absolutePath);
    return LocalFile{file.bytes_, ReadStart(file, std::min(headBytes, file.size_))};
}

QByteArray ReadLocalFile(const QString& absolutePath, std::size_t limit) {
    const RegularFile file(absolutePath);
    if (file.size_ > limit) file.Fail(QStringLiteral("the file is too large"));
    return ReadStart(file, file.size_);
}
