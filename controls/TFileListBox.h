#pragma once
// The file list: the bare names of the visible regular files in Directory()
// that match Mask(), in alphabetical order ignoring case (rules in
// FileMask.h, reading in DirectoryReader.h).
//
// Every refill starts from an empty list, so no entry is selected after it,
// and makes the directory the process's current directory, against which
// the bare names resolve. The list never refreshes by itself.
//
// Entries can be dragged out of the list (onto the playlist, or to other
// programs as file URLs); a drag copies, it never removes an entry.

#include "FileMask.h"

#include <QListWidget>
#include <QString>

class ListRowDelegate;

class TFileListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TFileListBox(QWidget* parent = nullptr);

    // ";"-separated wildcard patterns; "*" (every file) until set. Setting
    // it refills the list when a directory is shown.
    QString Mask() const { return mask_.Text(); }
    void SetMask(const QString& mask);

    // The absolute, canonical directory shown; "" before the first fill.
    QString Directory() const { return directory_; }
    // Refills the list from `directory` and makes it the process's current
    // directory. Throws EInOutError when it cannot be read or entered; the
    // list, Directory() and the current directory are then unchanged.
    void SetDirectory(const QString& directory);

    // Full path of the selected entry, or "" when nothing is selected.
    QString FileName() const;

    // Entries by position (bare names), as the runs read them. Item gives
    // "" for a position outside 0..Count()-1.
    int Count() const { return count(); }
    QString Item(int index) const;

    // Fixed row height in pixels (0: the style's own).
    void SetItemHeight(int pixels);

protected:
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }

private:
    FileMask mask_;
    QString directory_;
    ListRowDelegate* delegate_;
};
