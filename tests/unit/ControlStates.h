/*
 * Compares a live TForm1 with what one run state demands and gathers the differences into a single
 * string, so a test can expect "" and read them together from one failure. ControlMismatch turns
 * the State into three booleans, exactly one of them true, and passes flags, enabled states and
 * captions through one local check. It only reads the form, so a test can call it between any two
 * actions.
 */
#pragma once
// The texts of the runs and the table of control states for each run state,
// shared by every test that drives the main window.

#include "Texts.h"
#include "Unit1.h"

#include <QString>
#include <initializer_list>
#include <string>

inline const QString kCannotPlay = Texts::CannotPlay();
inline const QString kFinished = Texts::Finished();
inline const QString kIdle = Texts::IdleCaption();
inline const QString kRunning = Texts::RunningCaption();

enum class State { Idle, Folder, Playlist };

// Every control and flag against the table of states; "" when all match.
inline std::string ControlMismatch(const TForm1& f, State s) {
    std::string out;
    auto check = [&](bool actual, bool expected, const char* what) {
        if (actual != expected) out += std::string(what) + (expected ? " should be on; " : " should be off; ");
    };
    const bool idle = s == State::Idle, folder = s == State::Folder, playlist = s == State::Playlist;
    check(f.FolderRunning, folder, "FolderRunning");
    check(f.PlaylistRunning, playlist, "PlaylistRunning");
    for (auto* b : {f.Button1, f.Button2, f.Button5, f.Button6}) check(b->isEnabled(), idle, "editing button");
    check(f.Button4->isEnabled(), !playlist, "Button4");
    check(f.Button3->isEnabled(), !folder, "Button3");
    // Both captions are compared because a button showing some third text would pass a lone
    // stop-caption test while idle.
    check(f.Button4->text() == kRunning, folder, "Button4 stop caption");
    check(f.Button3->text() == kRunning, playlist, "Button3 stop caption");
    check(f.Button4->text() == kIdle, !folder, "Button4 idle caption");
    check(f.Button3->text() == kIdle, !playlist, "Button3 idle caption");
    check(f.BitBtn3->isEnabled(), folder, "BitBtn3");
    check(f.BitBtn4->isEnabled(), folder, "BitBtn4");
    check(f.BitBtn1->isEnabled(), playlist, "BitBtn1");
    check(f.BitBtn2->isEnabled(), playlist, "BitBtn2");
    for (QWidget* w : std::initializer_list<QWidget*>{f.DriveComboBox1, f.DirectoryListBox1, f.FileListBox1,
                                                      f.ListBox1, f.ComboBox1})
        check(w->isEnabled(), true, "browsing control");
    // During a run the index moves with the entries, so its value is left unchecked then.
    if (idle && f.PlayIndex != 0) out += "PlayIndex should be 0 when idle; ";
    return out;
}
