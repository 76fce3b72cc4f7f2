#include "ControlNames.h"

#include "Texts.h"
#include "Unit1.h"

#include <QLabel>

namespace ControlNames {

void Apply(TForm1* form) {
    form->DriveComboBox1->setAccessibleName(Texts::DriveBoxName());
    form->DirectoryListBox1->setAccessibleName(Texts::FolderListName());
    form->FileListBox1->setAccessibleName(Texts::FileListName());
    form->ListBox1->setAccessibleName(Texts::PlaylistName());
    form->ComboBox1->setAccessibleName(Texts::ZoomName());

    // The editing buttons' captions are arrows, which a reader spells out.
    form->Button1->setAccessibleName(Texts::AddName());
    form->Button2->setAccessibleName(Texts::RemoveName());
    form->Button5->setAccessibleName(Texts::MoveUpName());
    form->Button6->setAccessibleName(Texts::MoveDownName());

    // The run buttons are read by their captions, which change with the run;
    // the description tells the two apart.
    form->Button4->setAccessibleDescription(Texts::FolderRunDescription());
    form->Button3->setAccessibleDescription(Texts::PlaylistRunDescription());

    form->BitBtn3->setAccessibleName(Texts::FolderNextName());
    form->BitBtn4->setAccessibleName(Texts::FolderPreviousName());
    form->BitBtn1->setAccessibleName(Texts::PlaylistNextName());
    form->BitBtn2->setAccessibleName(Texts::PlaylistPreviousName());

    // On Linux the accessibility bridge names a combo box by its current item
    // ("/" for the drive box) and leaves its caption to the label that points
    // at it. The zoom selector has its visible label; the drive box gets one
    // that is never shown, so the window looks as it always has.
    form->Label1->setBuddy(form->ComboBox1);
    auto* driveLabel = new QLabel(Texts::DriveBoxName(), form);
    driveLabel->setObjectName(QStringLiteral("DriveLabel"));
    driveLabel->setBuddy(form->DriveComboBox1);
    driveLabel->hide();
}

} // namespace ControlNames
