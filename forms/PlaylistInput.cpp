#include "PlaylistInput.h"

#include "Application.h"
#include "DirectoryReader.h"
#include "Exception.h"
#include "FileMask.h"
#include "FileNames.h"
#include "Unit1.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QSysInfo>
#include <QTimer>

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

// The host part of a file URL names this machine: empty, "localhost" or
// its own name.
bool IsLocalHost(const QByteArray& host) {
    return host.isEmpty() || host.compare("localhost", Qt::CaseInsensitive) == 0 ||
           QString::fromLatin1(host).compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

enum class Kind { Directory, File, Other };

Kind KindOf(const QString& path) {
    switch (FileType(path)) {
    case Platform::EntryType::Directory: return Kind::Directory;
    case Platform::EntryType::RegularFile: return Kind::File;
    case Platform::EntryType::Other: break;
    }
    return Kind::Other;
}

QStringView BareName(const QString& path) {
    return QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

PlaylistInput::PlaylistInput(TForm1* form) : QObject(form), form_(form) {
    QListWidget* list = form_->ListBox1;
    QWidget* viewport = list->viewport();
    list_ = list;
    viewport_ = viewport;
    list->setAcceptDrops(true);
    viewport->setAcceptDrops(true);
    viewport->installEventFilter(this);
    list->installEventFilter(this);
}

QStringList PlaylistInput::LocalPaths(const QByteArray& uriList) {
    QStringList paths;
    for (QByteArray line : uriList.split('\n')) {
        line = line.trimmed();  // also the "\r" of the "\r\n" line ends
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line.size() < 5 || line.left(5).toLower() != "file:") continue;
        QByteArray rest = line.mid(5);
        if (rest.startsWith("//")) {
            const qsizetype slash = rest.indexOf('/', 2);
            if (slash < 0 || !IsLocalHost(rest.mid(2, slash - 2))) continue;
            rest = rest.mid(slash);
        }
        if (!rest.startsWith('/')) continue;
        // Percent-decoded to the name's own bytes; QUrl would take them for
        // UTF-8 and replace the bytes that are not.
        paths << DecodeFileName(QByteArray::fromPercentEncoding(rest));
    }
    return paths;
}

bool PlaylistInput::Accepts(const QMimeData* data, const QObject* source) const {
    // Dropping is adding: possible exactly when "->" is.
    if (!form_->Button1->isEnabled() || !data) return false;
    if (source == form_->FileListBox1) return true;
    return data->hasFormat(kUriList) && !LocalPaths(data->data(kUriList)).isEmpty();
}

QStringList PlaylistInput::EntriesFor(const QStringList& paths, QStringList& errors) const {
    const FileMask mask(form_->FileListBox1->Mask());
    QStringList entries;
    for (const QString& path : paths) {
        switch (KindOf(path)) {
        case Kind::Directory:
            try {
                for (const QString& name : ReadMatchingFiles(path, mask)) entries << JoinFileName(path, name);
            } catch (const Exception& e) {
                errors << e.Message();
            }
            break;
        case Kind::File:
            if (mask.Matches(BareName(path))) entries << path;
            break;
        case Kind::Other: break;  // gone meanwhile, or nothing that plays
        }
    }
    return entries;
}

void PlaylistInput::Drop(QDropEvent* event) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (event->source() == form_->FileListBox1) {
        form_->Button1Click();
        return;
    }
    QStringList errors;
    Application::Guard([&] {
        form_->ListBox1->addItems(EntriesFor(LocalPaths(event->mimeData()->data(kUriList)), errors));
    });
    // Reported once the drop is over, so the source is not kept waiting
    // behind a message box.
    for (const QString& error : errors)
        QTimer::singleShot(0, form_, [error] { Application::ShowException(EInOutError(error)); });
}

bool PlaylistInput::eventFilter(QObject* watched, QEvent* event) {
    // The watched objects are told apart by address only: the filter also
    // sees the events of the list's own destruction, when the list is no
    // longer a list and its form no longer a form.
    if (watched == viewport_) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (Accepts(drag->mimeData(), drag->source())) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::DragLeave: return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (Accepts(drop->mimeData(), drop->source()))
                Drop(drop);
            else
                drop->ignore();
            return true;
        }
        default: break;
        }
    } else if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (form_->Button2->isEnabled()) form_->Button2Click();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
