/*
 * Opens a path as a regular file and reads its start or all of it, turning system errors from
 * opening and reading into an Exception that names the path. Both functions build a RegularFile
 * first, so its constructor's checks come before any read.
 */
#include "LocalFile.h"

#include "Exception.h"
#include "FileNames.h"
#include "SystemFiles.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

// A readable regular file, open until scope exit (SystemFiles.h).
class RegularFile {
public:
    explicit RegularFile(const QString& absolutePath) : name_(absolutePath) {
        if (!IsAbsoluteFileName(absolutePath)) Fail(QStringLiteral("the path is not absolute"));
        try {
            file_.emplace(ToNativeFileName(absolutePath));
        } catch (const Platform::SystemError& error) {
            Fail(ReasonOf(error));
        }
        // The file's size is 64-bit but size_t may be 32-bit: a 5 GiB file then counts as SIZE_MAX
        // instead of wrapping to 1 GiB.
        size_ = std::size_t(std::min<std::uint64_t>(file_->Size(), SIZE_MAX));
    }

    [[noreturn]] void Fail(const QString& reason) const {
        throw Exception(QStringLiteral("Cannot open \"%1\": %2").arg(name_, reason));
    }

    // Up to `count` bytes from the start of the file; fewer when it shrank
    // while being read.
    QByteArray ReadStart(std::size_t count) {
        QByteArray content;
        content.resize(qsizetype(count));
        try {
            content.truncate(qsizetype(file_->Read(content.data(), count)));
        } catch (const Platform::SystemError& error) {
            Fail(ReasonOf(error));
        }
        return content;
    }

    std::size_t Size() const { return size_; }

private:
    QString name_;
    std::optional<Platform::MediaFile> file_;
    std::size_t size_ = 0;
};

} // namespace

LocalFile CheckLocalFile(const QString& absolutePath, std::size_t headBytes) {
    RegularFile file(absolutePath);
    // With headBytes 0 the open alone is the check; 4096 asked of a 100-byte file reads 100.
    return LocalFile{EncodeFileName(absolutePath), file.ReadStart(std::min(headBytes, file.Size()))};
}

QByteArray ReadLocalFile(const QString& absolutePath, std::size_t limit) {
    RegularFile file(absolutePath);
    // Tested before ReadStart allocates the buffer; a size equal to the limit passes.
    if (file.Size() > limit) file.Fail(QStringLiteral("the file is too large"));
    return file.ReadStart(file.Size());
}
