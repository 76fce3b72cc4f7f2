#include "Unit1.h"

#include "Application.h"
#include "ControlNames.h"
#include "Dialogs.h"
#include "FileNames.h"
#include "FormStyle.h"
#include "MediaKinds.h"
#include "PlaylistInput.h"
#include "Resources.h"
#include "Texts.h"
#include "Unit2.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QListWidget>
#include <algorithm>

namespace {

const QString kIdleCaption = Texts::IdleCaption();
const QString kRunningCaption = Texts::RunningCaption();
const QString kCannotPlay = Texts::CannotPlay();
const QString kFinished = Texts::Finished();

} // namespace

TForm1::TForm1(QWidget* owner) : QWidget(owner) {
    FormStyle::SetFace(this);
    setupUi(this);
    // Title bar with system menu, minimise and close; no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    FormStyle::FixClientSize(this);
    move(271, 109);

    for (QPushButton* next : {BitBtn1, BitBtn3}) next->setIcon(Resources::NextGlyph());
    for (QPushButton* previous : {BitBtn2, BitBtn4}) previous->setIcon(Resources::PreviousGlyph());
    ControlNames::Apply(this);

    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setSortingEnabled(false);
    // Every row is one line of the same height: with uniform sizes an edit of
    // a long playlist does not measure every row again.
    ListBox1->setUniformItemSizes(true);

    DirectoryListBox1->SetItemHeight(16);
    FileListBox1->SetItemHeight(12);

    MediaPlayer1 = new TMediaPlayer(this);

    // Browsing controls chained: drive -> directories -> files, all showing
    // the process's working directory at start.
    DriveComboBox1->SetDirList(DirectoryListBox1);
    DirectoryListBox1->SetFileList(FileListBox1);
    FileListBox1->SetMask(QString::fromLatin1(MediaKinds::kMask));
    Application::Guard([&] {
        // A working directory that no longer exists falls back to home.
        QString start = CurrentDirectory();
        if (start.isEmpty()) start = QDir::homePath();
        DirectoryListBox1->SetDirectory(start);
    });

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
    connect(BitBtn4, &QPushButton::clicked, this, &TForm1::BitBtn4Click);
    connect(MediaPlayer1, &TMediaPlayer::Notify, this, &TForm1::MediaPlayer1Notify);
    // The player prepares what a run will play next, so entries join
    // without a gap; it asks again until the join, since the list is read
    // by position and may change meanwhile.
    MediaPlayer1->SetFollowing([this](int ahead) { return FollowingEntry(ahead); });
    // Drops onto the playlist and its Delete key.
    new PlaylistInput(this);

    PlayIndex = 0;
    ComboBox1->setCurrentIndex(0);
}

TForm1::~TForm1() {
    // The player goes first: it ends any playback while the video window's
    // panel still exists.
    delete MediaPlayer1;
    MediaPlayer1 = nullptr;
}

void TForm1::BindVideoWindow(TForm2* form2) {
    Form2 = form2;
    MediaPlayer1->SetDisplay(form2->Panel1);
    form2->SetMediaPlayer(MediaPlayer1);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the program, even with the video window up.
    event->accept();
    QCoreApplication::quit();
}

// ---- The row of each kind of run --------------------------------------------

bool& TForm1::Running(Run run) { return run == Run::Folder ? FolderRunning : PlaylistRunning; }

std::optional<TForm1::Run> TForm1::ActiveRun() const {
    if (FolderRunning) return Run::Folder;
    if (PlaylistRunning) return Run::Playlist;
    return std::nullopt;
}

QPushButton* TForm1::ActiveOwnButton() const {
    const std::optional<Run> run = ActiveRun();
    return run ? OwnButton(*run) : nullptr;
}
QPushButton* TForm1::ActiveNextButton() const {
    const std::optional<Run> run = ActiveRun();
    return run ? NextButton(*run) : nullptr;
}
QPushButton* TForm1::ActivePreviousButton() const {
    const std::optional<Run> run = ActiveRun();
    return run ? PreviousButton(*run) : nullptr;
}
QPushButton* TForm1::OwnButton(Run run) const { return run == Run::Folder ? Button4 : Button3; }
QPushButton* TForm1::OtherButton(Run run) const { return run == Run::Folder ? Button3 : Button4; }
QPushButton* TForm1::NextButton(Run run) const { return run == Run::Folder ? BitBtn3 : BitBtn1; }
QPushButton* TForm1::PreviousButton(Run run) const { return run == Run::Folder ? BitBtn4 : BitBtn2; }

int TForm1::EntryCount(Run run) const { return run == Run::Folder ? FileListBox1->Count() : ListBox1->count(); }

QString TForm1::Entry(Run run, int index) const {
    return run == Run::Folder ? FileListBox1->Item(index) : ListBox1->item(index)->text();
}

// ---- Handlers -----------------------------------------------------------------

void TForm1::Button4Click() { StartOrStop(Run::Folder); }
void TForm1::Button3Click() { StartOrStop(Run::Playlist); }
void TForm1::BitBtn3Click() { NextEntry(); }
void TForm1::BitBtn1Click() { NextEntry(); }
void TForm1::BitBtn4Click() { PreviousEntry(); }
void TForm1::BitBtn2Click() { PreviousEntry(); }

void TForm1::MediaPlayer1Notify(NotifyReason) {
    // Every notification is treated alike, whatever ended the play.
    Application::Guard([&] {
        if (FolderRunning) Advance(Run::Folder);
        if (PlaylistRunning) Advance(Run::Playlist);
    });
}

// ---- Runs -----------------------------------------------------------------------

void TForm1::StartOrStop(Run run) {
    Application::Guard([&] {
        if (Running(run))
            StopRun(run);
        else
            StartRun(run);
    });
}

// Start and advance do the same steps in a different order, on purpose: the
// start opens the first entry before it shows or hides the video window, so
// a file that cannot be played leaves the windows as they were; an advance
// shows or hides the window first, so it is already right when the entry
// fails and the run halts on it.
void TForm1::StartRun(Run run) {
    if (EntryCount(run) == 0) return;
    // The player loads in the background what this run will need (the MIDI
    // soundfont only for a run that holds a MIDI entry) and frees it when
    // the run ends.
    MediaPlayer1->RunStarts(HoldsMidi(run));
    MediaPlayer1->SetFileName(Entry(run, 0));
    try {
        MediaPlayer1->Open();
        if (IsVideoExtension(MediaKinds::ExtractFileExt(MediaPlayer1->FileName())))
            ShowVideoWindow();
        else
            Form2->hide();
        FitDisplay(Zoom());
        MediaPlayer1->Play();
        OwnButton(run)->setText(kRunningCaption);
        OtherButton(run)->setEnabled(false);
        SetEditing(false);
        NextButton(run)->setEnabled(true);
        PreviousButton(run)->setEnabled(true);
        Running(run) = true;
        emit RunStateChanged();
    } catch (const std::exception&) {
        MediaPlayer1->RunEnded();  // the run never started
        Dialogs::ShowMessage(kCannotPlay);
    }
}

// Stop and end differ in order on purpose: a stop the user asked for hides
// the video window at once; the end of a run says "終了" first and closes the
// player only once it has been acknowledged, with the last picture still up.
void TForm1::StopRun(Run run) {
    Form2->hide();
    PlayIndex = 0;
    Running(run) = false;
    MediaPlayer1->Close();
    MediaPlayer1->RunEnded();
    OwnButton(run)->setText(kIdleCaption);
    OtherButton(run)->setEnabled(true);
    SetEditing(true);
    NextButton(run)->setEnabled(false);
    PreviousButton(run)->setEnabled(false);
    emit RunStateChanged();
}

void TForm1::Advance(Run run) {
    // A position below zero can only come from previous requests that were
    // handled before the stopped play's notification; the earliest entry is
    // the one to play then, never a position outside the list.
    PlayIndex = std::max<std::int32_t>(PlayIndex + 1, 0);
    if (PlayIndex < EntryCount(run)) {
        MediaPlayer1->SetFileName(Entry(run, PlayIndex));
        if (IsVideoExtension(MediaKinds::ExtractFileExt(MediaPlayer1->FileName())))
            ShowVideoWindow();
        else
            Form2->hide();
        try {
            MediaPlayer1->Open();
            FitDisplay(Zoom());
            MediaPlayer1->Play();
            emit RunStateChanged();
        } catch (const std::exception&) {
            emit RunStateChanged();  // halted: nothing plays
            Dialogs::ShowMessage(kCannotPlay);
        }
    } else {
        EndRun(run);
    }
}

bool TForm1::HoldsMidi(Run run) const {
    const int count = EntryCount(run);
    for (int i = 0; i < count; ++i)
        if (MediaKinds::DeviceForPath(Entry(run, i)) == MediaKinds::Device::Midi) return true;
    return false;
}

QString TForm1::FollowingEntry(int ahead) const {
    const std::optional<Run> run = ActiveRun();
    const int next = PlayIndex + ahead;
    return run && PlayIndex >= 0 && ahead >= 1 && next < EntryCount(*run) ? Entry(*run, next) : QString();
}

void TForm1::EndRun(Run run) {
    emit RunStateChanged();  // past the last entry: nothing plays under "終了"
    Dialogs::ShowMessage(kFinished);
    MediaPlayer1->Close();
    MediaPlayer1->RunEnded();
    OtherButton(run)->setEnabled(true);
    OwnButton(run)->setText(kIdleCaption);
    PlayIndex = 0;
    Running(run) = false;
    NextButton(run)->setEnabled(false);
    PreviousButton(run)->setEnabled(false);
    SetEditing(true);
    Form2->hide();
    emit RunStateChanged();
}

void TForm1::NextEntry() {
    Application::Guard([&] { MediaPlayer1->Stop(); });
}

void TForm1::PreviousEntry() {
    Application::Guard([&] {
        PlayIndex = PlayIndex != 0 ? PlayIndex - 2 : -1;
        MediaPlayer1->Stop();
    });
}

QString TForm1::PlayingEntry() const {
    // A halted run has nothing open; past the last entry the position has
    // left the list while the run waits on "終了".
    const std::optional<Run> run = ActiveRun();
    if (!run || !MediaPlayer1->IsOpen()) return QString();
    if (PlayIndex < 0 || PlayIndex >= EntryCount(*run)) return QString();
    return MediaPlayer1->FileName();
}

bool TForm1::PlayingVideo() const {
    const QString entry = PlayingEntry();
    return !entry.isEmpty() && IsVideoExtension(MediaKinds::ExtractFileExt(entry));
}

void TForm1::SetEditing(bool enabled) {
    for (QPushButton* button : {Button1, Button2, Button5, Button6}) button->setEnabled(enabled);
}

// ---- Video window -------------------------------------------------------------

bool TForm1::IsVideoExtension(const QString& extension) const { return MediaKinds::IsVideoExtension(extension); }

int TForm1::Zoom() const { return ComboBox1->currentIndex() + 1; }

void TForm1::ShowVideoWindow() {
    // Showing also brings the window to the front, even when already shown.
    Form2->show();
    Form2->raise();
}

void TForm1::FitDisplay(int zoom) {
    // Media without a picture has no display rectangle: the window keeps
    // the size it had, and only the caption follows the file.
    if (!MediaPlayer1->DisplayRect().IsEmpty()) {
        TRect r = MediaPlayer1->DisplayRect();
        MediaPlayer1->SetDisplayRect({zoom * r.Left, zoom * r.Top, zoom * r.Right, zoom * r.Bottom});
        r = MediaPlayer1->DisplayRect();
        Form2->Panel1->setFixedSize(r.Right - r.Left, r.Bottom - r.Top);
        r = MediaPlayer1->DisplayRect();
        Form2->SetClientSize(r.Right - r.Left, r.Bottom - r.Top);
    }
    Form2->setWindowTitle(QLatin1Char('-') + MediaPlayer1->FileName() + QLatin1Char('-'));
}

// ---- Playlist editing ---------------------------------------------------------

void TForm1::Button1Click() {
    Application::Guard([&] {
        const QString name = FileListBox1->FileName();
        if (!name.isEmpty()) ListBox1->addItem(name);
    });
}

void TForm1::Button2Click() {
    Application::Guard([&] {
        const int i = ListBox1->currentRow();
        if (i < 0 || !ListBox1->item(i)->isSelected()) return;
        delete ListBox1->takeItem(i);
        ListBox1->clearSelection();
        ListBox1->setCurrentRow(-1);
    });
}

void TForm1::Button5Click() {
    Application::Guard([&] {
        const int i = ListBox1->currentRow();
        if (i < 1 || !ListBox1->item(i)->isSelected()) return;
        ListBox1->insertItem(i - 1, ListBox1->takeItem(i));
        ListBox1->setCurrentRow(i - 1);
    });
}

void TForm1::Button6Click() {
    Application::Guard([&] {
        const int i = ListBox1->currentRow();
        const int n = ListBox1->count();
        if (i < 0 || i == n - 1 || !ListBox1->item(i)->isSelected()) return;
        ListBox1->insertItem(i + 1, ListBox1->takeItem(i));
        ListBox1->setCurrentRow(i + 1);
    });
}
