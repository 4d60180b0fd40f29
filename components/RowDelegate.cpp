// Fixed-height, indented rows: the lists never measure their text, so 100,000 rows lay out at once.
#include "components/RowDelegate.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace components {

namespace {

// Glyphs that reach highest and lowest in the faces the lists use: kanji and kana, a capital with
// dots, tall strokes and brackets, the underscore and the letters with feet.
const QString kProbe = QStringLiteral("注意ファイル鬱ÄHkl|[](){}_gjpqy");

// The first and last pixel rows that the probe inks, drawn at the baseline y with the upright scale.
std::pair<int, int> InkRows(const QFont& font, int width, int height, qreal baseline, qreal squeeze) {
    QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.translate(0, baseline);
        painter.scale(1, squeeze);
        painter.drawText(QPointF(0, 0), kProbe);
    }
    int first = -1;
    int last = -1;
    for (int y = 0; y < canvas.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < canvas.width(); ++x) {
            if (qAlpha(line[x]) == 0) continue;
            if (first < 0) first = y;
            last = y;
            break;
        }
    }
    return {first, last};
}

} // namespace

RowDelegate::RowDelegate(int height, int step, QObject* parent)
    : QStyledItemDelegate(parent), height_(height), step_(step) {}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int indent = index.data(IndentRole).toInt() * step_;
    return {option.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + indent +
                option.decorationSize.width() + 8,
            height_};
}

void RowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem row(option);
    initStyleOption(&row, index);
    row.rect.setLeft(option.rect.left() + index.data(IndentRole).toInt() * step_);
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    // Where the style would put the text, and in which colour; then everything but the text by the style.
    const QRect textBox = style->subElementRect(QStyle::SE_ItemViewItemText, &row, widget);
    const QString text = row.fontMetrics.elidedText(row.text, row.textElideMode, textBox.width());
    const bool selected = row.state.testFlag(QStyle::State_Selected);
    // Of two lists side by side only the one with the keyboard focus shows its selection as active; the
    // other's is drawn in the inactive colours, which are made distinct where the palette has them alike.
    if (widget != nullptr && !widget->hasFocus()) {
        row.state &= ~QStyle::State_Active;
        UseDistinctInactiveSelection(row.palette);
    }
    const QPalette::ColorGroup group = !row.state.testFlag(QStyle::State_Enabled) ? QPalette::Disabled
                                       : row.state.testFlag(QStyle::State_Active) ? QPalette::Active
                                                                                  : QPalette::Inactive;
    const QColor ink = row.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    row.text.clear();
    // The focused row gets the system lists' dotted rectangle (below) in place of the style's faint one.
    const bool focusRow = row.state.testFlag(QStyle::State_HasFocus);
    row.state &= ~QStyle::State_HasFocus;
    style->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);

    // The style centres the font's whole height in the row and clips it there: a face taller than the row
    // loses its underscores and the feet of g, j, p, q and y. Instead the text goes where its ink fits.
    const Fit fit = FitFor(row.font, row.rect.height());
    painter->save();
    painter->setFont(row.font);
    painter->setPen(ink);
    painter->translate(textBox.left(), row.rect.top() + fit.baseline);
    painter->scale(1, fit.squeeze);
    painter->drawText(QPointF(0, 0), text);
    painter->restore();
    // However the focus came, not only after a key has moved it.
    if (focusRow) DrawFocusFrame(*painter, row.rect, ink);
}

RowDelegate::Fit RowDelegate::FitFor(const QFont& font, int rowHeight) const {
    const QString key = font.key() + QLatin1Char('/') + QString::number(rowHeight);
    if (key == fitKey_) return fit_;
    // Measured once per font and row height by drawing, since hinting and anti-aliasing reach beyond
    // what the font's ascent and descent report.
    const QFontMetricsF metrics(font);
    const int width = static_cast<int>(std::ceil(metrics.horizontalAdvance(kProbe))) + 8;
    const int height = 4 * std::max(rowHeight, static_cast<int>(std::ceil(metrics.height())));
    const qreal origin = height / 2;
    Fit fit;
    auto [top, bottom] = InkRows(font, width, height, origin, 1);
    if (top < 0) {
        fit.baseline = std::floor(metrics.ascent());
    } else if (bottom - top + 1 <= rowHeight) {
        // It fits: centred on a whole-pixel baseline, so the glyphs stay as crisp as the face draws them.
        fit.baseline = origin - top + (rowHeight - (bottom - top + 1)) / 2;
    } else {
        // Taller than the row: squeezed upright by the little it overflows, the ink's top on the row's
        // top; a few rounds settle the anti-aliased edge pixels.
        fit.squeeze = static_cast<qreal>(rowHeight) / (bottom - top + 1);
        for (int round = 0; round < 8; ++round) {
            std::tie(top, bottom) = InkRows(font, width, height, origin, fit.squeeze);
            const int over = (bottom - top + 1) - rowHeight;
            if (over <= 0) break;
            fit.squeeze *= (rowHeight - 0.5) / (rowHeight + over);
        }
        top = InkRows(font, width, height, origin, fit.squeeze).first;
        fit.baseline = origin - top;
    }
    fitKey_ = key;
    fit_ = fit;
    return fit;
}

void UseDistinctInactiveSelection(QPalette& palette) {
    if (palette.color(QPalette::Inactive, QPalette::Highlight) != palette.color(QPalette::Active, QPalette::Highlight))
        return;
    // A selection that keeps its place but not the focus: grey behind the ordinary text colour.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Midlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, palette.color(QPalette::Active, QPalette::Text));
}

void DrawFocusFrame(QPainter& painter, const QRect& rect, const QColor& ink) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Every other pixel, one pixel wide at every scale.
    QPen dotted(ink, 1, Qt::CustomDashLine);
    dotted.setDashPattern({1, 1});
    dotted.setCosmetic(true);
    painter.setPen(dotted);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

} // namespace components
