/*
 * Keeps a box of drives in step with a directory list, in both directions. A user's choice goes
 * through ChooseDrive to the list's SetDirectory; the list's DirectoryChanged signal comes back,
 * selects the matching drive and records the directory under that drive's root. That record is
 * what the next choice of the drive tries first.
 */
#include "TDriveComboBox.h"

#include "Application.h"
#include "Exception.h"
#include "FileNames.h"
#include "Resources.h"
#include "Texts.h"
#include "TDirectoryListBox.h"

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    // `activated` is the user's choice only; setCurrentIndex from code does
    // not send it, so following the directory list never moves it back.
    connect(this, &QComboBox::activated, this, [this](int index) { Application::Guard([&] { ChooseDrive(index); }); });
    SetDrives(SystemDrives());
}

void TDriveComboBox::SetDirList(TDirectoryListBox* dirList) {
    // Without this a replaced list would go on moving the box.
    if (dirList_) disconnect(dirList_, nullptr, this, nullptr);
    dirList_ = dirList;
    if (dirList_) {
        connect(dirList_, &TDirectoryListBox::DirectoryChanged, this, &TDriveComboBox::DirectoryChanged);
        // The signal reports later changes, so a directory already shown is taken over here.
        if (!dirList_->Directory().isEmpty()) DirectoryChanged(dirList_->Directory());
    }
}

void TDriveComboBox::SetDrives(std::vector<::Drive> drives) {
    drives_ = std::move(drives);
    const QIcon& icon = Resources::DriveGlyph();
    clear();
    for (const ::Drive& drive : drives_) addItem(icon, drive.caption, drive.root);
    // clear() dropped the selection, so it is worked out again, from the process's current
    // directory while no list has one.
    ShowDriveOf(dirList_ && !dirList_->Directory().isEmpty() ? dirList_->Directory() : CurrentDirectory());
}

QString TDriveComboBox::CurrentDrive() const {
    const int index = currentIndex();
    return index >= 0 && size_t(index) < drives_.size() ? drives_[size_t(index)].root : QString();
}

void TDriveComboBox::ChooseDrive(int index) {
    if (index < 0 || size_t(index) >= drives_.size() || !dirList_) return;
    const QString root = drives_[size_t(index)].root;
    const auto last = lastDirectory_.constFind(root);
    // A remembered directory equal to the root is skipped, since the root is tried below anyway.
    if (last != lastDirectory_.constEnd() && *last != root) {
        try {
            dirList_->SetDirectory(*last);
            return;
        } catch (const EInOutError&) {
            // The directory last visited there has gone: forget it and fall
            // back to the drive's root.
            lastDirectory_.remove(root);
        }
    }
    try {
        dirList_->SetDirectory(root);
    } catch (const EInOutError& e) {
        // Said as the drive's failure, with the folder and the system's reason.
        if (e.Reason().isEmpty()) throw;
        throw EInOutError(Texts::CannotOpenDrive(e.Path(), e.Reason()), e.Path(), e.Reason());
    }
}

void TDriveComboBox::Refresh() { SetDrives(SystemDrives()); }

void TDriveComboBox::showPopup() {
    Application::Guard([this] { Refresh(); });
    QComboBox::showPopup();
}

void TDriveComboBox::DirectoryChanged(const QString& directory) {
    ShowDriveOf(directory);
    const int index = currentIndex();
    // With "/media/usb" shown, "/media/usb/music" is stored under "/media/usb"; an index of -1
    // stores nothing.
    if (index >= 0) lastDirectory_.insert(drives_[size_t(index)].root, directory);
}

void TDriveComboBox::ShowDriveOf(const QString& directory) {
    // The longest root wins: "/home/u/x" selects "/home/u" rather than "/". No match gives -1,
    // which leaves the box without a selection.
    setCurrentIndex(DriveIndexFor(drives_, directory));
}
