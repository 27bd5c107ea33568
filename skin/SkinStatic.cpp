/*
 * Paints a label with no background: an optional icon at the top-left corner, then text in its own
 * font and colour to the right of it, drawn through DrawSkinText. The setters only store values,
 * so the owner calls update() to repaint.
 */
#include "skin/SkinStatic.h"

#include <QPainter>

#include "skin/SkinText.h"

namespace {
constexpr int kIconPicture = 177;
}

CSkinStatic::CSkinStatic(QWidget* parent) : QWidget(parent), m_font(SkinFont("MS Shell Dlg", 9)) {}

CSkinStatic::~CSkinStatic() = default;

void CSkinStatic::SetText(const QString& text, const QColor& colour, bool alignRight) {
    m_text = text;
    m_textColour = colour;
    m_alignRight = alignRight;
}

void CSkinStatic::SetLogFont(QFont font) { m_font = std::move(font); }

void CSkinStatic::LoadIconPicture() {
    m_picture = LoadImageResource(kIconPicture);
    // A missing picture leaves both sizes at 0, and paintEvent reads a width of 0 as no icon.
    m_pictureWidth = m_picture ? HimetricToPixels(m_picture.Width()) : 0;
    m_pictureHeight = m_picture ? HimetricToPixels(m_picture.Height()) : 0;
}

void CSkinStatic::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    QRect r = rect();
    if (m_pictureWidth != 0 && m_picture) DrawPictureAtSize(dc, m_picture, r.left(), r.top());
    if (m_text.isEmpty()) return;
    dc.setFont(m_font);
    dc.setPen(m_textColour);
    // The text starts 1 pixel below the top and 2 pixels right of the icon. With a 16-pixel icon
    // its left edge moves by 18; with no icon it moves by 2.
    r.setTop(r.top() + 1);
    r.setLeft(r.left() + m_pictureWidth + 2);
    // A nonzero m_drawFormat replaces the default whole, so m_alignRight is then ignored.
    const unsigned format =
        m_drawFormat != 0 ? m_drawFormat
                          : kTextSingleLine | kTextVCenter | (m_alignRight ? kTextRight : kTextLeft);
    DrawSkinText(dc, r, m_text, format);
}
