#pragma once
// The directory list: one row for the root, one for each ancestor, one for
// the current directory, then one for each visible sub-directory (rules in
// DirectoryRows.h). A click only selects a row; opening a row (double click,
// Enter or Return) makes that directory current: the process's current
// directory, the rows rebuilt with it selected, the file list refilled.
// The list never refreshes by itself.

#include <QListWidget>
#include <QString>

class ListRowDelegate;
class TFileListBox;

class TDirectoryListBox : public QListWidget {
    Q_OBJECT
public:
    // Item data role holding the full path a row opens.
    static constexpr int kPathRole = Qt::UserRole;

    explicit TDirectoryListBox(QWidget* parent = nullptr);

    // The file list that follows this list. When a directory is already
    // shown, the file list is filled from it at once (may throw EInOutError).
    void SetFileList(TFileListBox* fileList);
    TFileListBox* FileList() const { return fileList_; }

    // The absolute, canonical current directory; "" before the first one.
    QString Directory() const { return directory_; }
    // Makes `directory` current (rows rebuilt, file list refilled, process's
    // current directory changed). Throws EInOutError when it cannot be read
    // or entered; nothing changes then. Opening the directory that is
    // already current does nothing.
    void SetDirectory(const QString& directory);

    // Opens the directory of row `row` as SetDirectory does; the handlers
    // for double click and Enter call it. Out-of-range rows do nothing.
    void OpenRow(int row);

    // Fixed row height in pixels (0: the style's own).
    void SetItemHeight(int pixels);

signals:
    // After every change of Directory().
    void DirectoryChanged(const QString& directory);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void RowDoubleClicked(QListWidgetItem* entry);

    TFileListBox* fileList_ = nullptr;
    QString directory_;
    ListRowDelegate* delegate_;
};
