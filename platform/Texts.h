#pragma once
// Every text of the player's own that a user can see or hear: captions,
// messages, error texts and the names screen readers read. The interface is
// Japanese throughout; the code and the tests read the texts from here, so a
// wording changes in one place.
//
// Functions rather than constants: the windows build their texts during
// start-up, and a function has no order of initialisation to get wrong.

#include <QString>

namespace Texts {

// ---- Captions and messages of the runs ----------------------------------------

inline QString IdleCaption() { return QStringLiteral("連続再生"); }
inline QString RunningCaption() { return QStringLiteral("再生停止"); }
inline QString CannotPlay() { return QStringLiteral("ファイルを再生できません。\n正しいファイルか確認して下さい。"); }
inline QString Finished() { return QStringLiteral("終了"); }

// ---- Error texts (shown by the default error display, which appends ".") ----

// Next, previous or a click on the picture while nothing is open (a run
// halted on an entry that could not be opened).
inline QString MediaNotOpen() { return QStringLiteral("再生中のファイルがありません"); }

// A folder that cannot be read or entered: the folder's path and the
// system's own description of the failure, as the system gives it.
inline QString CannotOpenFolder(const QString& path, const QString& reason) {
    return QStringLiteral("フォルダーを開けません。\n%1: %2").arg(path, reason);
}

// A drive whose folder cannot be entered, with the folder that was tried.
inline QString CannotOpenDrive(const QString& path, const QString& reason) {
    return QStringLiteral("ドライブを開けません。\n%1: %2").arg(path, reason);
}

inline QString NoFolderName() { return QStringLiteral("フォルダー名が指定されていません"); }

// Something failed that says nothing about itself.
inline QString UnknownError() { return QStringLiteral("原因の分からないエラーが起きました"); }

// ---- Names for screen readers (the visible captions stay as they are) --------

inline QString DriveBoxName() { return QStringLiteral("ドライブ"); }
inline QString FolderListName() { return QStringLiteral("フォルダー一覧"); }
inline QString FileListName() { return QStringLiteral("ファイル一覧"); }
inline QString PlaylistName() { return QStringLiteral("プレイリスト"); }
inline QString ZoomName() { return QStringLiteral("倍表示"); }

inline QString AddName() { return QStringLiteral("プレイリストに追加"); }
inline QString RemoveName() { return QStringLiteral("プレイリストから削除"); }
inline QString MoveUpName() { return QStringLiteral("プレイリストで上へ移動"); }
inline QString MoveDownName() { return QStringLiteral("プレイリストで下へ移動"); }

// The run buttons keep their captions as names (a reader hears "連続再生" or
// "再生停止" as the button shows it); the description says which list.
inline QString FolderRunDescription() { return QStringLiteral("フォルダーのファイルを順に再生"); }
inline QString PlaylistRunDescription() { return QStringLiteral("プレイリストを順に再生"); }

inline QString FolderNextName() { return QStringLiteral("次へ（フォルダー）"); }
inline QString FolderPreviousName() { return QStringLiteral("前へ（フォルダー）"); }
inline QString PlaylistNextName() { return QStringLiteral("次へ（プレイリスト）"); }
inline QString PlaylistPreviousName() { return QStringLiteral("前へ（プレイリスト）"); }

// ---- Tooltips of the buttons under the Windows taskbar's preview ------------

inline QString TaskbarPrevious() { return QStringLiteral("前へ"); }
inline QString TaskbarPause() { return QStringLiteral("一時停止"); }
inline QString TaskbarResume() { return QStringLiteral("再開"); }
inline QString TaskbarNext() { return QStringLiteral("次へ"); }

} // namespace Texts
