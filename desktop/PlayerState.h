#pragma once
// What the desktop sees of the player at one moment: whether a run plays an
// entry, which one, and which of the remote controls would do something.

#include <QString>
#include <QtGlobal>

class TForm1;

struct PlayerState {
    // An entry of a run is playing (not idle, not halted, not past the end),
    // perhaps held by a pause.
    bool playing = false;
    bool paused = false;
    // Absolute path of that entry, "" when none; it may hold escaped bytes
    // (FileNames.h).
    QString entry;
    bool video = false;
    // The entry's length in microseconds, -1 when unknown.
    qint64 length = -1;
    // Counts the plays the runs started, so each play has its own track id.
    quint64 play = 0;
    // The controls the remote calls press are enabled: the active run's next
    // and previous buttons, a run button that starts or stops a run.
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canPlay = false;
    bool canPause = false;
    // The output's gain, linear in amplitude, 0 to 1.
    double volume = 1.0;

    friend bool operator==(const PlayerState&, const PlayerState&) = default;
};

// The state of the main window now; `play` is left 0 for the caller to number.
PlayerState ReadPlayerState(const TForm1& form);

// A file URL of an absolute path that keeps its bytes exactly: every byte
// outside the unreserved set and "/" is percent-encoded, escaped bytes
// included, so a name that is not UTF-8 round-trips.
QString FileUrl(const QString& absolutePath);

// The last component of a path as text a desktop can show: bytes that are
// not UTF-8 become U+FFFD (a D-Bus string must be valid UTF-8).
QString DisplayName(const QString& path);
