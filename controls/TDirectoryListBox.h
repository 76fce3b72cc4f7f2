#pragma once
// The directory list: root, ancestors, current directory, sub-directories.

#include <QListWidget>
#include <QString>

class TFileListBox;

class TDirectoryListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TDirectoryListBox(QWidget* parent = nullptr);

    void SetFileList(TFileListBox* fileList);
    QString Directory() const { return directory_; }
    // Makes `directory` current (rows rebuilt, file list refilled). Throws
    // EInOutError when it cannot be entered; nothing changes then. Opening
    // the directory that is already current does nothing.
    void SetDirectory(const QString& directory);

private:
    TFileListBox* fileList_ = nullptr;
    QString directory_;
};
