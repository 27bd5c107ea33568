/*
 * Builds the skin fonts and draws text with the skin's format flags. A face goes through
 * MapFontFace to a family list with CJK fallbacks, and MappedFont adds the weight and rendering
 * hints. The two size helpers then fix the pixel size, either from points or from a wanted line
 * height. DrawSkinText chooses one of three paths: a Qt single-line draw, a plain top-aligned draw
 * with optional wrapping, or a QTextLayout pass that elides the last fitting line.
 */
#include "skin/SkinText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace {

// Families with CJK glyphs, best first.
const QStringList& CjkFamilies() {
    static const QStringList families{"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Droid Sans Fallback"};
    return families;
}

QFont MappedFont(const QString& face, int weight) {
    QFont font;
    // Qt tries the listed families in order, so a family that is not installed falls back to the
    // next one.
    font.setFamilies(MapFontFace(face));
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

Qt::Alignment HorizontalAlignment(unsigned format) {
    // Centre wins over right when both bits are set. Neither bit gives left, since kTextLeft is 0.
    if (format & kTextCenter) return Qt::AlignHCenter;
    if (format & kTextRight) return Qt::AlignRight;
    return Qt::AlignLeft;
}

// Wrapped text that stops at the last line fitting whole in the rectangle; that line ends in an
// ellipsis when text is left over.
void DrawWrappedWithEllipsis(QPainter& dc, const QRect& rect, QString text, Qt::Alignment alignment) {
    // Newlines become line separators so that QTextLayout breaks the line there.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, dc.font());
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    int fitting = 0;
    bool cut = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(rect.width());
        // A line that would run past the bottom is never positioned. It and everything after it
        // count as cut.
        if (y + line.height() > rect.height()) {
            cut = true;
            break;
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++fitting;
    }
    layout.endLayout();
    for (int i = 0; i < fitting; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (cut && i == fitting - 1) {
            // The last fitting line is redrawn from its own start through all the remaining text,
            // with whitespace collapsed, so the ellipsis shows that more text exists.
            const QString rest = text.mid(line.textStart()).simplified();
            const QRectF lineRect(rect.left(), rect.top() + line.y(), rect.width(), line.height());
            dc.drawText(lineRect, static_cast<int>(alignment | Qt::AlignTop | Qt::TextSingleLine),
                        QFontMetricsF(dc.font()).elidedText(rest, Qt::ElideRight, rect.width()));
        } else {
            line.draw(&dc, rect.topLeft());
        }
    }
}

}  // namespace

QStringList MapFontFace(const QString& face) {
    QStringList families;
    // These four faces are replaced outright by the CJK families. Any other face is asked for
    // first, with the CJK families behind it.
    if (face == QLatin1String("MS Shell Dlg") || face == QLatin1String("Arial") || face == QStringLiteral("宋体") ||
        face == QStringLiteral("黑体")) {
        families = CjkFamilies();
    } else {
        families = QStringList{face} + CjkFamilies();
    }
    return families;
}

QFont SkinFont(const QString& face, int pointSize, int weight) {
    QFont font = MappedFont(face, weight);
    // The size is points at 96 dpi. For example, 9 points gives lround(12.0) = 12 pixels, and 11
    // points gives 14.67, rounded to 15.
    font.setPixelSize(static_cast<int>(std::lround(pointSize * 96.0 / 72.0)));
    return font;
}

QFont SkinFontByCellHeight(const QString& face, int cellHeight, int weight) {
    QFont font = MappedFont(face, weight);
    // Measures ascent + descent at 100 pixels, then scales linearly. If the cell measures 115 at
    // that size, a cellHeight of 23 gives lround(2300 / 115) = 20. The result is never below 1.
    constexpr int probe = 100;
    font.setPixelSize(probe);
    const QFontMetricsF metrics(font);
    const qreal cell = metrics.ascent() + metrics.descent();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(cellHeight * probe / cell))));
    return font;
}

void DrawSkinText(QPainter& dc, const QRect& rect, const QString& text, unsigned format) {
    // Empty text or an empty rectangle returns before the painter is touched.
    if (text.isEmpty() || rect.isEmpty()) return;
    const Qt::Alignment horizontal = HorizontalAlignment(format);
    // save and restore keep the clip added here out of the caller's later drawing.
    dc.save();
    dc.setClipRect(rect, Qt::IntersectClip);
    if (format & kTextSingleLine) {
        Qt::Alignment vertical = Qt::AlignTop;
        if (format & kTextVCenter) vertical = Qt::AlignVCenter;
        else if (format & kTextBottom) vertical = Qt::AlignBottom;
        dc.drawText(rect, static_cast<int>(horizontal | vertical | Qt::TextSingleLine), text);
    } else if ((format & kTextWordBreak) && (format & kTextWordEllipsis)) {
        DrawWrappedWithEllipsis(dc, rect, text, horizontal);
    } else {
        const int wrap = (format & kTextWordBreak) ? Qt::TextWordWrap : 0;
        dc.drawText(rect, static_cast<int>(horizontal | Qt::AlignTop) | wrap, text);
    }
    dc.restore();
}
