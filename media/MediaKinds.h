#pragma once
// The kinds of media the player knows, in one place: which names the file
// list shows, what "the extension" of a path is, which extensions are video,
// and which device plays each extension. The window, the media component,
// the test fakes and the tools all read these, so they can never disagree.

#include <QString>
#include <QStringView>

namespace MediaKinds {

// The file list's mask: every name it shows matches one of these patterns
// (ignoring case).
inline constexpr char kMask[] = "*.mp3;*.wav;*.mid;*.avi;*.mpg;*.mpeg;*.dat";

// The device that plays a kind of file.
enum class Device {
    Sampled,  // sampled audio and video, through libmpv; also any name the
              // table does not know (libmpv then judges the content)
    Midi,     // Standard MIDI Files, synthesized by FluidSynth
};

// The extension of a path: from the last "." after the last "/" (or "\\" or
// ":"), dot included; "" when there is none. ".mp3" for "song.mp3" and for a
// file named just ".mp3"; "." for "name.".
QString ExtractFileExt(QStringView path);

// True for the extensions of the table (those kMask lists), any case.
bool IsKnownExtension(QStringView extension);

// True for the extensions shown in the video window (any case).
bool IsVideoExtension(QStringView extension);

// The device for an extension as ExtractFileExt gives it (any case).
// The file list only ever shows names of the table; a name outside it (a
// file named "-", say, opened by a program of ours) goes to libmpv.
Device DeviceFor(QStringView extension);

// The same for a path, through its extension.
inline Device DeviceForPath(QStringView path) { return DeviceFor(ExtractFileExt(path)); }

} // namespace MediaKinds
