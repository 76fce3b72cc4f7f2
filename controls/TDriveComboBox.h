#pragma once
// The drive selector.

#include <QComboBox>
#include <QString>

class TDirectoryListBox;

class TDriveComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDriveComboBox(QWidget* parent = nullptr);
    void SetDirList(TDirectoryListBox* dirList);

private:
    TDirectoryListBox* dirList_ = nullptr;
};
