// A static text of the main window that fills its rectangle with its colour and sizes itself to its lines.
#include "app/TLabel.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {

struct Fit {
    QStringList lines;
    qreal indent = 0;
    bool fits = false;
};

// Breaks the caption as the label draws it and tells whether every line's ink stays within the width.
Fit LayOut(const QString& caption, const QFont& font, bool wordWrap, int width) {
    Fit fit;
    QTextLayout layout(caption, font);
    QTextOption option;
    // Line-break opportunities only: a word never splits, so a face too wide for the box shows as a
    // line wider than the box and the caller narrows the face instead.
    option.setWrapMode(wordWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(wordWrap ? width : 1e6);
        fit.lines << caption.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();

    const QFontMetricsF metrics(font);
    qreal right = 0;
    for (const QString& text : fit.lines) {
        const QRectF ink = metrics.tightBoundingRect(text);
        fit.indent = std::max(fit.indent, -ink.left());
        right = std::max({right, ink.right(), metrics.horizontalAdvance(text)});
    }
    fit.indent = std::ceil(fit.indent);
    fit.fits = fit.indent + right <= width;
    return fit;
}

} // namespace

TLabel::TLabel(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
}

void TLabel::SetCaption(const QString& caption) {
    caption_ = caption;
    AdjustBounds();
}

void TLabel::SetWordWrap(bool on) {
    wordWrap_ = on;
    AdjustBounds();
}

void TLabel::SetColor(const QColor& color) {
    color_ = color;
    // An invalid colour sets nothing, so the fill follows the window's colour through the palette.
    if (!color.isValid()) return;
    QPalette own = palette();
    own.setColor(QPalette::Window, color);
    setPalette(own);
}

void TLabel::SetBounds(int left, int top, int width, int height) {
    boxWidth_ = width;
    setGeometry(left, top, width, height);
    AdjustBounds();
}

int TLabel::TextHeight() const { return QFontInfo(font()).pixelSize(); }

void TLabel::AdjustBounds() {
    if (boxWidth_ <= 0) return;
    // The window's sizes were fitted to a face whose glyphs may be narrower than the installed one's.
    // Rather than let a label grow over its neighbour or cut its text, the face is narrowed step by
    // step until the text fits the label's width; its pixel height, and so the line pitch, stays.
    QFont font = this->font();
    Fit fit = LayOut(caption_, font, wordWrap_, boxWidth_);
    for (int stretch = 99; !fit.fits && stretch >= 50; --stretch) {
        font.setStretch(stretch);
        fit = LayOut(caption_, font, wordWrap_, boxWidth_);
    }
    drawFont_ = font;
    lines_ = fit.lines;
    indent_ = fit.indent;
    // Auto size: the label is as high as its lines, each one font height apart.
    const int lines = std::max<int>(1, static_cast<int>(lines_.size()));
    resize(boxWidth_, lines * TextHeight());
    update();
}

void TLabel::DrawText(QPainter& painter) const {
    painter.save();
    painter.setFont(drawFont_);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetricsF metrics(drawFont_);
    const int pitch = TextHeight();
    for (int i = 0; i < lines_.size(); ++i) {
        painter.drawText(QPointF(indent_, i * pitch + metrics.ascent()), lines_[i]);
    }
    painter.restore();
}

void TLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawText(painter);
}

void TLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) AdjustBounds();
}
