#pragma once
// What reaches the playlist (ListBox1) besides its four buttons:
//
//  * Files dropped from a file manager (text/uri-list) are appended in the
//    order given, as full paths, when their names match the file list's mask
//    (any case); other files are ignored. A dropped folder adds its matching
//    files in the file list's order: visible regular files only, not
//    recursively. Names whose bytes are not UTF-8 arrive byte for byte (the
//    URLs are decoded to bytes, then to the player's lossless names).
//  * A drag from the file list onto the playlist adds that file as "->" does.
//  * Delete in the playlist acts as "<-".
//
// The playlist takes no drop and ignores Delete while its editing buttons
// are disabled, that is while a run is active. The playlist itself is no
// drag source: entries move only with "↑" and "↓".

#include <QObject>
#include <QString>
#include <QStringList>

class QByteArray;
class QDropEvent;
class QMimeData;
class TForm1;

class PlaylistInput : public QObject {
    Q_OBJECT
public:
    // Installs itself on the form's playlist and makes the file list a drag
    // source; owned by the form.
    explicit PlaylistInput(TForm1* form);

    // The local paths a text/uri-list names, in order, decoded losslessly;
    // entries that are not local file URLs are left out.
    static QStringList LocalPaths(const QByteArray& uriList);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Accepts(const QMimeData* data, const QObject* source) const;
    void Drop(QDropEvent* event);
    // The playlist entries that the dropped paths make; errors of folders
    // that cannot be read are collected in `errors`.
    QStringList EntriesFor(const QStringList& paths, QStringList& errors) const;

    TForm1* form_;
    const QObject* list_ = nullptr;      // the playlist,
    const QObject* viewport_ = nullptr;  // and its viewport, which takes the drops
};
