// Fonts and text drawing of the skin controls.
//
// The windows name their fonts by the faces of the game's original platform ("MS Shell Dlg",
// "宋体", "黑体", "Arial"). None of them exists here, and every text of the launcher may be
// Chinese, so each face is mapped to installed families with CJK glyphs (WenQuanYi Micro Hei
// first). Sizes are fixed in pixels, as the windows' layouts are: a point is 96/72 pixel
// whatever the screen reports.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

class QPainter;
class QRect;

// Families to ask for in place of `face`, best first; a face without a mapping is kept, with
// the CJK families behind it.
QStringList MapFontFace(const QString& face);

// The font `face` at `pointSize` points (em height in pixels = pointSize * 96 / 72, rounded)
// and `weight` (1 to 1000, 400 normal, 700 bold).
QFont SkinFont(const QString& face, int pointSize, int weight = QFont::Normal);
// The font `face` whose line height (ascent + descent) is `cellHeight` pixels.
QFont SkinFontByCellHeight(const QString& face, int cellHeight, int weight = QFont::Normal);

// Text-drawing format flags, as the windows store them in m_drawFormat. Their values are the
// ones the launcher's windows use: 36 (left, vertically centred, single line), 37 (centred
// both ways, single line), 38 (right, vertically centred, single line) and 262160 (word break
// with word ellipsis, top-left).
enum SkinTextFormat : unsigned {
    kTextLeft = 0x0,
    kTextCenter = 0x1,
    kTextRight = 0x2,
    kTextVCenter = 0x4,
    kTextBottom = 0x8,
    kTextWordBreak = 0x10,
    kTextSingleLine = 0x20,
    kTextWordEllipsis = 0x40000,
};

// Draws `text` into `rect` with the painter's font and pen, clipped to the rectangle.
// Vertical centring and bottom alignment apply to single lines only. With word break the text
// is wrapped at word boundaries; with word ellipsis as well, text that runs past the bottom
// of the rectangle ends the last whole line with "…".
void DrawSkinText(QPainter& dc, const QRect& rect, const QString& text, unsigned format);
