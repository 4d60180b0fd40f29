// Fixed-height, indented rows: the lists never measure their text, so 100,000 rows lay out at once.
#include "components/RowDelegate.h"

namespace components {

RowDelegate::RowDelegate(int height, int step, QObject* parent)
    : QStyledItemDelegate(parent), height_(height), step_(step) {}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int indent = index.data(IndentRole).toInt() * step_;
    return {option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + indent +
                option.decorationSize.width() + 8,
            height_};
}

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem shifted(option);
    shifted.rect.setLeft(option.rect.left() + index.data(IndentRole).toInt() * step_);
    QStyledItemDelegate::paint(painter, shifted, index);
}

} // namespace components
