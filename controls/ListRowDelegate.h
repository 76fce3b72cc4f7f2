#pragma once
// Draws the rows of the two browsing lists: a fixed row height when one is
// set, and the directory rows indented by their level.

#include <QStyledItemDelegate>

class ListRowDelegate : public QStyledItemDelegate {
public:
    // Item data role holding a row's indentation level (an int, 0 if unset).
    static constexpr int kLevelRole = Qt::UserRole + 1;
    static constexpr int kIndentPixels = 10;

    using QStyledItemDelegate::QStyledItemDelegate;

    // 0 keeps the style's own height.
    void SetRowHeight(int pixels) { rowHeight_ = pixels; }
    int RowHeight() const { return rowHeight_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem indented(option);
        indented.rect.setLeft(indented.rect.left() + Indent(index));
        QStyledItemDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += Indent(index);
        if (rowHeight_ > 0) size.setHeight(rowHeight_);
        return size;
    }

private:
    static int Indent(const QModelIndex& index) { return index.data(kLevelRole).toInt() * kIndentPixels; }

    int rowHeight_ = 0;
};
