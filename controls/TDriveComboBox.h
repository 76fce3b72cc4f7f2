#pragma once
// The drive selector (what it lists: DriveList.h).
//
// Choosing a drive moves the directory list to the directory last visited on
// that drive (its root the first time), which refills the file list. When
// that cannot be entered, the error goes to the default error display; the
// box then shows the chosen drive while the two lists stay where they were.
// The box itself follows the directory list, showing the drive that holds
// its directory.

#include "DriveList.h"

#include <QComboBox>
#include <QHash>
#include <QString>
#include <vector>

class TDirectoryListBox;

class TDriveComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDriveComboBox(QWidget* parent = nullptr);

    // The directory list that this box moves; the box shows its drive.
    void SetDirList(TDirectoryListBox* dirList);
    TDirectoryListBox* DirList() const { return dirList_; }

    // Replaces the listed drives (the constructor lists the system's), keeps
    // the box on the drive of the directory list.
    void SetDrives(std::vector<::Drive> drives);
    const std::vector<::Drive>& Drives() const { return drives_; }

    // Root of the drive shown, "" when none is.
    QString CurrentDrive() const;

    // Moves the directory list to drive `index` as a choice in the box does.
    // Throws EInOutError (Texts::CannotOpenDrive) when the drive cannot be
    // entered.
    void ChooseDrive(int index);

    // Lists the system's drives again (done each time the box drops down, so
    // a volume mounted meanwhile shows up).
    void Refresh();

    void showPopup() override;

private:
    void DirectoryChanged(const QString& directory);
    void ShowDriveOf(const QString& directory);

    TDirectoryListBox* dirList_ = nullptr;
    std::vector<::Drive> drives_;
    QHash<QString, QString> lastDirectory_;  // drive root -> last directory visited there
};
