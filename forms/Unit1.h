#pragma once
// The main window: folder browsing, the playlist, and the two kinds of run.
//
// A run plays the entries of one list one after another through
// MediaPlayer1. It is driven entirely by the player's completion
// notification: every play the run starts ends in exactly one notification,
// and MediaPlayer1Notify opens and plays the following entry, or ends the run
// after the last one. Next is nothing but a stop; previous moves the position
// back by two before stopping.

#include "TMediaPlayer.h"
#include "ui_Unit1.h"

#include <QWidget>
#include <cstdint>
#include <optional>

class TForm2;

class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT
public:
    explicit TForm1(QWidget* owner = nullptr);
    ~TForm1() override;

    // Binds MediaPlayer1's display to the video window's panel; called once
    // the video window exists, before the message loop starts.
    void BindVideoWindow(TForm2* form2);

    // The playback engine; it draws into the video window's Panel1.
    TMediaPlayer* MediaPlayer1 = nullptr;

    // Run state.
    std::int32_t PlayIndex = 0;
    bool FolderRunning = false;
    bool PlaylistRunning = false;

    // Event handlers, wired explicitly in the constructor.
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void MediaPlayer1Notify(NotifyReason reason);

    // What the desktop integration reads after each RunStateChanged: the
    // entry a run is playing, as the media player was given it ("" while
    // idle, halted on an entry that did not open, or past the last entry),
    // and whether that entry plays in the video window.
    QString PlayingEntry() const;
    bool PlayingVideo() const;
    // The active run's own ("再生停止"), next and previous buttons; null
    // while idle.
    QPushButton* ActiveOwnButton() const;
    QPushButton* ActiveNextButton() const;
    QPushButton* ActivePreviousButton() const;

signals:
    // A run started, moved to another entry, halted, ended or was stopped.
    void RunStateChanged();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The two kinds of run differ only in their row of this description.
    enum class Run { Folder, Playlist };
    bool& Running(Run run);
    // The run that is active, if one is.
    std::optional<Run> ActiveRun() const;
    QPushButton* OwnButton(Run run) const;
    QPushButton* OtherButton(Run run) const;
    QPushButton* NextButton(Run run) const;
    QPushButton* PreviousButton(Run run) const;
    int EntryCount(Run run) const;
    QString Entry(Run run, int index) const;

    void StartOrStop(Run run);
    void StartRun(Run run);
    void StopRun(Run run);
    void Advance(Run run);
    void EndRun(Run run);
    void NextEntry();
    void PreviousEntry();
    void SetEditing(bool enabled);
    // The entry the running run would play `ahead` places after the current
    // one (1: the next), read by position now; "" when none would.
    QString FollowingEntry(int ahead) const;
    // Whether any entry of the run's list is a MIDI file.
    bool HoldsMidi(Run run) const;

    bool IsVideoExtension(const QString& extension) const;
    void FitDisplay(int zoom);
    int Zoom() const;
    void ShowVideoWindow();

    TForm2* Form2 = nullptr;

    friend class TForm1Probe;  // tests reach the private routines through it
};
