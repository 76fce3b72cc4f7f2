#pragma once
// Small on-disk fixtures for the browsing controls: a temporary directory
// in which entries are made by their raw name bytes, so names that are not
// valid UTF-8 can be made too. The process's current directory is put back
// when the tree goes.

#include "DirectoryReader.h"
#include "FileNames.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

class TempTree {
public:
    TempTree() : savedCwd_(CurrentDirectory()) {
        EXPECT_TRUE(dir_.isValid());
        // Canonical, as the controls show it.
        root_ = EncodeFileName(ResolveDirectory(dir_.path()));
    }
    ~TempTree() {
        if (::chdir(EncodeFileName(savedCwd_).constData()) != 0) ::chdir("/");
        // Restore permissions a test took away, so the tree can be removed.
        for (const QByteArray& path : lockedDirs_) ::chmod(path.constData(), 0755);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The tree's root, and paths below it, as the controls carry them.
    QString Path() const { return DecodeFileName(root_); }
    QString Path(const QByteArray& relative) const { return DecodeFileName(Bytes(relative)); }
    QByteArray Bytes(const QByteArray& relative) const { return root_ + '/' + relative; }

    // A regular file whose content is its own relative name.
    void File(const QByteArray& relative) {
        const int fd = ::open(Bytes(relative).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << relative.constData();
        ASSERT_EQ(::write(fd, relative.constData(), size_t(relative.size())), relative.size());
        ::close(fd);
    }
    void Dir(const QByteArray& relative) { ASSERT_EQ(::mkdir(Bytes(relative).constData(), 0755), 0) << relative.constData(); }
    void Link(const QByteArray& target, const QByteArray& relative) {
        ASSERT_EQ(::symlink(target.constData(), Bytes(relative).constData()), 0) << relative.constData();
    }
    void Fifo(const QByteArray& relative) { ASSERT_EQ(::mkfifo(Bytes(relative).constData(), 0644), 0); }
    void Remove(const QByteArray& relative) { ASSERT_EQ(::remove(Bytes(relative).constData()), 0); }
    void Lock(const QByteArray& relative, mode_t mode = 0) {
        lockedDirs_ << Bytes(relative);
        ASSERT_EQ(::chmod(Bytes(relative).constData(), mode), 0);
    }

private:
    QTemporaryDir dir_;
    QString savedCwd_;
    QByteArray root_;
    QList<QByteArray> lockedDirs_;
};

// The content of a file opened by the bytes its path encodes to.
inline QByteArray ReadThroughName(const QString& fileName) {
    const int fd = ::open(EncodeFileName(fileName).constData(), O_RDONLY);
    if (fd < 0) return QByteArray("<cannot open>");
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n < 0 ? QByteArray("<cannot read>") : QByteArray(buffer, int(n));
}

// A QString from UTF-8 text, for readable expectations.
inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// gtest printing of Qt strings in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[';
    for (qsizetype i = 0; i < list.size(); ++i) *os << (i ? ", " : "") << '"' << list[i].toStdString() << '"';
    *os << ']';
}
QT_END_NAMESPACE
