/*
 * Turns a directory into a list of rows and opens a row's directory on double click, Return or
 * Enter. Both inputs go through OpenRow to SetDirectory, which reads first, lets the file list
 * enter the directory, then rebuilds the rows and emits DirectoryChanged. Errors raised before the
 * rebuild leave the old rows in place.
 */
#include "TDirectoryListBox.h"

#include "Application.h"
#include "DirectoryReader.h"
#include "DirectoryRows.h"
#include "FileNames.h"
#include "ListRowDelegate.h"
#include "Resources.h"
#include "TFileListBox.h"

#include <QKeyEvent>

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent), delegate_(new ListRowDelegate(this)) {
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
    setUniformItemSizes(true);
    // Opening a row is a double click or Enter only, whatever the style says
    // about single-click activation, so the activated signal is not used.
    connect(this, &QListWidget::itemDoubleClicked, this, &TDirectoryListBox::RowDoubleClicked);
}

void TDirectoryListBox::SetFileList(TFileListBox* fileList) {
    fileList_ = fileList;
    if (fileList_ && !directory_.isEmpty()) fileList_->SetDirectory(directory_);
}

void TDirectoryListBox::SetDirectory(const QString& directory) {
    if (!directory_.isEmpty() && directory == directory_) return;
    const QString resolved = ResolveDirectory(directory);
    // Catches another spelling of the current directory, such as "/home/" while "/home" is shown.
    if (resolved == directory_) return;

    // Everything that can fail comes before the first change: reading the
    // sub-directories, then the file list's own refill, which enters the
    // directory as its last step.
    const QStringList subdirectories = ReadSubdirectories(resolved);
    if (fileList_) {
        fileList_->SetDirectory(resolved);
    } else {
        // With no file list to enter the directory, this list does it itself.
        SetCurrentDirectory(resolved);
    }
    directory_ = resolved;

    const std::vector<DirectoryRow> rows = BuildDirectoryRows(resolved, subdirectories);
    const QIcon& root = Resources::DriveGlyph();
    const QIcon& open = Resources::OpenFolderGlyph();
    const QIcon& closed = Resources::FolderGlyph();
    setUpdatesEnabled(false);
    clear();
    for (const DirectoryRow& row : rows) {
        auto* entry = new QListWidgetItem(row.caption);
        entry->setData(kPathRole, row.path);
        entry->setData(ListRowDelegate::kLevelRole, row.level);
        entry->setToolTip(row.path);
        using Kind = DirectoryRow::Kind;
        // Level 0 is tested first, so the root row keeps the drive glyph even when it is the
        // current directory.
        entry->setIcon(row.level == 0 ? root : (row.kind == Kind::Subdirectory ? closed : open));
        addItem(entry);
    }
    const int current = CurrentRowIndex(rows);
    setCurrentRow(current);
    setUpdatesEnabled(true);
    scrollToItem(item(current));

    // Sent last, so a receiver that calls Directory() or reads the rows gets the new state.
    emit DirectoryChanged(directory_);
}

void TDirectoryListBox::OpenRow(int row) {
    // toString gives a copy of the path, which stays valid when SetDirectory clears the list and
    // deletes this entry.
    if (const QListWidgetItem* entry = item(row)) SetDirectory(entry->data(kPathRole).toString());
}

void TDirectoryListBox::SetItemHeight(int pixels) {
    delegate_->SetRowHeight(pixels);
    doItemsLayout();
}

void TDirectoryListBox::RowDoubleClicked(QListWidgetItem* entry) {
    // OpenRow can throw EInOutError, and Qt does not support exceptions passing out of a slot into
    // its event loop.
    Application::Guard([&] { OpenRow(row(entry)); });
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const int target = currentRow();
        Application::Guard([&] { OpenRow(target); });
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}
