#include "TFileListBox.h"

#include "DirectoryReader.h"
#include "FileNames.h"
#include "ListRowDelegate.h"

#include <QMimeData>

TFileListBox::TFileListBox(QWidget* parent) : QListWidget(parent), delegate_(new ListRowDelegate(this)) {
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);    // the order is ours, set once per fill
    setUniformItemSizes(true);   // lets a list of 100,000 names lay out at once
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
}

void TFileListBox::SetMask(const QString& mask) {
    mask_ = FileMask(mask);
    if (!directory_.isEmpty()) SetDirectory(directory_);
}

void TFileListBox::SetDirectory(const QString& directory) {
    const QString resolved = ResolveDirectory(directory);
    const QStringList names = ReadMatchingFiles(resolved, mask_);
    SetCurrentDirectory(resolved);  // the last step that can fail

    directory_ = resolved;
    setUpdatesEnabled(false);
    clear();
    addItems(names);
    setUpdatesEnabled(true);
    scrollToTop();
}

QString TFileListBox::FileName() const {
    const QList<QListWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) return QString();
    return JoinFileName(directory_, selected.first()->text());
}

QString TFileListBox::Item(int index) const {
    const QListWidgetItem* entry = item(index);
    return entry ? entry->text() : QString();
}

QMimeData* TFileListBox::mimeData(const QList<QListWidgetItem*>& items) const {
    QMimeData* data = QListWidget::mimeData(items);
    // The full paths as file URLs, each byte of the name kept: letters,
    // digits and "/-._~" as they are, everything else percent-encoded.
    QByteArray uris;
    for (const QListWidgetItem* entry : items) {
        const QByteArray path = EncodeFileName(JoinFileName(directory_, entry->text()));
        uris += "file://" + path.toPercentEncoding("/") + "\r\n";
    }
    data->setData(QStringLiteral("text/uri-list"), uris);
    return data;
}

void TFileListBox::SetItemHeight(int pixels) {
    delegate_->SetRowHeight(pixels);
    doItemsLayout();
}
