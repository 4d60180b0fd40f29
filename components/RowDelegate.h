// The rows of the browsing lists: exactly ItemHeight pixels high, indented by the entry's level.
#pragma once

#include <QStyledItemDelegate>

namespace components {

/// The model role that holds an entry's indentation level (int; 0 when absent).
inline constexpr int IndentRole = Qt::UserRole + 1;

/// Draws each row ItemHeight pixels high and shifted right by its IndentRole level, its text placed by the
/// ink the font's tallest glyphs and deepest feet make, so that the row's edges cut none of them (squeezed
/// upright by the little where a face is taller than the row). Only a list with the keyboard focus shows
/// its selection as active, and its current row in a dotted focus rectangle.
class RowDelegate : public QStyledItemDelegate {
public:
    /// A delegate for rows of the given height, indented by step pixels per level.
    RowDelegate(int height, int step, QObject* parent);

    /// The height of every row in pixels.
    int Height() const { return height_; }
    void SetHeight(int height) { height_ = height; }

    /// The pixels of indentation per level.
    void SetStep(int step) { step_ = step; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // Where the text goes in a row: the baseline below the row's top, and the upright scale.
    struct Fit {
        qreal baseline = 0;
        qreal squeeze = 1;
    };
    Fit FitFor(const QFont& font, int rowHeight) const;

    int height_;
    int step_;
    mutable QString fitKey_;
    mutable Fit fit_;
};

/// Where the palette draws an inactive selection as an active one, gives it the inactive look of a
/// selection without the focus: the mid-light grey behind the ordinary text colour.
void UseDistinctInactiveSelection(QPalette& palette);

/// The focus rectangle of the system's lists: a dotted one-pixel frame along the inside of rect, in ink.
void DrawFocusFrame(QPainter& painter, const QRect& rect, const QColor& ink);

} // namespace components
