#pragma once
// The file list: bare names of the files in Directory() that match Mask().
// (Implementation of the listing rules is in TFileListBox.cpp.)

#include <QListWidget>
#include <QString>

class TFileListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TFileListBox(QWidget* parent = nullptr);

    QString Mask() const { return mask_; }
    void SetMask(const QString& mask);

    QString Directory() const { return directory_; }
    // Refills the list from `directory` and makes it the process's current
    // directory. Throws EInOutError when it cannot be entered (list unchanged).
    void SetDirectory(const QString& directory);

    // Full path of the selected entry, or "" when nothing is selected.
    QString FileName() const;

    // Entries by position (bare names), as the runs read them.
    int Count() const { return count(); }
    QString Item(int index) const;

private:
    QString mask_;
    QString directory_;
};
