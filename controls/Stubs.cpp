// Minimal stand-ins so the windows build; the real controls replace this file.
#include "TDirectoryListBox.h"
#include "TDriveComboBox.h"
#include "TFileListBox.h"
#include "FileNames.h"

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent) {}
void TFileListBox::SetMask(const QString& mask) { mask_ = mask; }
// Records the path and enters the directory; no rows are added.
void TFileListBox::SetDirectory(const QString& directory) { directory_ = directory; SetCurrentDirectory(directory); }
QString TFileListBox::FileName() const {
    // An item can be current without being selected, so both are tested; otherwise the result is
    // "".
    if (!currentItem() || !currentItem()->isSelected()) return QString();
    // A root of "/" gets no second slash: "/" and "a.mp3" give "/a.mp3", "/home" gives
    // "/home/a.mp3".
    return directory_.endsWith(QLatin1Char('/')) ? directory_ + currentItem()->text() : directory_ + QLatin1Char('/') + currentItem()->text();
}
QString TFileListBox::Item(int index) const { return item(index)->text(); }

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent) {}
void TDirectoryListBox::SetFileList(TFileListBox* fileList) { fileList_ = fileList; }
// The process's current directory changes through the file list, so without one just the field is
// set.
void TDirectoryListBox::SetDirectory(const QString& directory) { directory_ = directory; if (fileList_) fileList_->SetDirectory(directory); }

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {}
void TDriveComboBox::SetDirList(TDirectoryListBox* dirList) { dirList_ = dirList; }
