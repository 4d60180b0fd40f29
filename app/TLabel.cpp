// A static text of the main window that fills its rectangle with its colour and sizes itself to its lines.
#include "app/TLabel.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace {

// How the lines are put on the label: the font, the lines, and where the pen starts.
struct Placement {
    QFont font;
    QStringList lines;
    int pitch = 0;
    qreal indent = 0;  // moves the text right, for ink a slanted face puts left of the pen
    qreal shift = 0;   // moves the text down (or up) to keep its ink inside the label
    qreal squeeze = 1; // vertical scale, below 1 only when the ink is taller than the lines
};

void Draw(QPainter& painter, const Placement& at) {
    painter.save();
    painter.setFont(at.font);
    painter.translate(at.indent, at.shift);
    painter.scale(1, at.squeeze);
    const qreal ascent = QFontMetricsF(at.font).ascent();
    for (int i = 0; i < at.lines.size(); ++i) painter.drawText(QPointF(0, i * at.pitch + ascent), at.lines[i]);
    painter.restore();
}

// The pixels the text inks, relative to the label's top left; measured by drawing, since synthetic bold
// and slant and anti-aliasing all reach beyond what the font's metrics report.
QRect InkOf(const Placement& at, int width, int height) {
    const int margin = 2 * at.pitch + 8;
    QImage canvas(width + 2 * margin, height + 2 * margin, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.translate(margin, margin);
        Draw(painter, at);
    }
    QRect ink;
    for (int y = 0; y < canvas.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < canvas.width(); ++x)
            if (qAlpha(row[x]) != 0) ink |= QRect(x - margin, y - margin, 1, 1);
    }
    return ink;
}

QStringList BreakLines(const QString& caption, const QFont& font, bool wordWrap, int width) {
    QStringList lines;
    QTextLayout layout(caption, font);
    QTextOption option;
    // Line-break opportunities only: a word never splits, so a face too wide for the box shows as a
    // line wider than the box and the caller narrows the face instead.
    option.setWrapMode(wordWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(wordWrap ? width : 1e6);
        lines << caption.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

bool FitsAcross(const Placement& at, int width, int height) {
    const QFontMetricsF metrics(at.font);
    for (const QString& line : at.lines)
        if (metrics.horizontalAdvance(line) > width) return false;
    return InkOf(at, width, height).width() <= width;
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

int TLabel::TextHeight() const {
    return QFontInfo(font()).pixelSize();
}

void TLabel::AdjustBounds() {
    if (boxWidth_ <= 0) return;
    Placement at;
    at.font = font();
    at.pitch = TextHeight();
    at.lines = BreakLines(caption_, at.font, wordWrap_, boxWidth_);
    const auto heightOf = [&at] { return std::max<int>(1, static_cast<int>(at.lines.size())) * at.pitch; };

    // The window's sizes were fitted to a face whose glyphs may be narrower than the installed one's.
    // Rather than let a label grow over its neighbour or cut its text, the face is narrowed step by
    // step until the text fits the label's width; its pixel height, and so the line pitch, stays.
    for (int stretch = 99; !FitsAcross(at, boxWidth_, heightOf()) && stretch >= 50; --stretch) {
        at.font.setStretch(stretch);
        at.lines = BreakLines(caption_, at.font, wordWrap_, boxWidth_);
    }
    // Auto size: the label is as high as its lines, each one font height apart.
    const int height = heightOf();
    // Then the ink is moved inside the label; ink taller than the lines (a synthetic bold grows the
    // glyphs) is squeezed by the little it overflows. A few rounds settle the rounding of the pixels.
    for (int round = 0; round < 8; ++round) {
        const QRect ink = InkOf(at, boxWidth_, height);
        if (ink.isEmpty() || QRect(0, 0, boxWidth_, height).contains(ink)) break;
        if (ink.height() > height) {
            at.squeeze *= (height - 0.5) / ink.height();
            continue;
        }
        if (ink.top() < 0) at.shift -= ink.top();
        else if (ink.bottom() >= height) at.shift -= ink.bottom() - height + 1;
        if (ink.left() < 0) at.indent -= ink.left();
        else if (ink.right() >= boxWidth_) at.indent -= std::min(ink.left(), ink.right() - boxWidth_ + 1);
    }
    drawFont_ = at.font;
    lines_ = at.lines;
    indent_ = at.indent;
    shift_ = at.shift;
    squeeze_ = at.squeeze;
    resize(boxWidth_, height);
    update();
}

void TLabel::DrawText(QPainter& painter) const {
    Placement at;
    at.font = drawFont_;
    at.lines = lines_;
    at.pitch = TextHeight();
    at.indent = indent_;
    at.shift = shift_;
    at.squeeze = squeeze_;
    painter.save();
    painter.setPen(palette().color(QPalette::WindowText));
    Draw(painter, at);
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
