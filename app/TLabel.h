// A static text of the main window that fills its rectangle with its colour and sizes itself to its lines.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;

/// A label of the main window: a caption, word wrap on or off, auto size (its height
/// follows its lines) and a fill colour of its own; it never takes the keyboard focus.
class TLabel : public QWidget {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr);

    /// The text shown; setting it lays the text out again.
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);

    /// On: the caption breaks into lines within the label's width. Off: one line.
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool on);

    /// The fill colour; an invalid colour fills with the window's colour.
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);

    /// Places the label at its box; the width is kept and, with auto size, the height becomes that of the
    /// lines.
    void SetBounds(int left, int top, int width, int height);

    /// The pitch of one line: the pixel height of the label's font.
    int TextHeight() const;

    /// The lines of the caption as they are drawn, first to last.
    QStringList Lines() const { return lines_; }

    /// The font the lines are drawn in: the label's font, narrowed when its face is too wide for the box.
    QFont DrawFont() const { return drawFont_; }

    /// Draws the lines with the painter's origin at the label's top left; the painter is not clipped.
    void DrawText(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void AdjustBounds();

    QString caption_;
    bool wordWrap_ = false;
    QColor color_;
    int boxWidth_ = 0;
    QFont drawFont_;
    QStringList lines_;
    qreal indent_ = 0;  // moves the text right, for ink a slanted face puts left of the pen
    qreal shift_ = 0;   // moves the text down (or up) to keep its ink inside the label
    qreal squeeze_ = 1; // vertical scale, below 1 only when the ink is taller than the lines
};
