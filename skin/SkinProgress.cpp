/*
 * Paints the progress bar in layers: an optional background tiled over the whole widget, then the
 * fill across the bar area, then a centred caption. With all three pieces the start cap sits at
 * the left, the middle piece is tiled up to the fill's right edge, and the end cap appears only at
 * 100; otherwise the fill is drawn as rounded shapes in m_barColour. SetBarPieces records the cap
 * widths that place the fill.
 */
#include "skin/SkinProgress.h"

#include <QPainter>

#include "skin/SkinText.h"

CSkinProgress::CSkinProgress(QWidget* parent) : QWidget(parent), m_font(SkinFontByCellHeight("黑体", 15)) {}

CSkinProgress::~CSkinProgress() = default;

void CSkinProgress::SetBarBitmaps(int startId, int middleId, int endId) {
    SetBarPieces(LoadBitmapResource(startId), LoadBitmapResource(middleId), LoadBitmapResource(endId));
}

void CSkinProgress::SetBarPieces(const CBitmap& startCap, const CBitmap& middle, const CBitmap& endCap) {
    m_startCap = startCap;
    m_middle = middle;
    m_endCap = endCap;
    m_startWidth = m_startCap.Width();
    m_endWidth = m_endCap.Width();
}

void CSkinProgress::paintEvent(QPaintEvent*) {
    // Returning before the painter exists leaves the widget showing only what lies under it.
    if (m_pos == -1) return;
    QPainter dc(this);
    const QRect client = rect();
    if (m_background) TileBitmapKeyed(dc, m_background, client.left(), client.top(), client.left() + client.width(),
                                     client.top() + client.height());
    if (m_pos == 0) return;

    // Edges as the bar's geometry is defined: right and bottom exclusive.
    const QRect bar = m_innerRect.isEmpty() ? client : m_innerRect;
    const int left = bar.left(), top = bar.top(), right = bar.left() + bar.width(), bottom = bar.top() + bar.height();
    // Half the bar's height is kept free at the right for the end. Main window: edges 13, 2, 359,
    // 12 give length 359 - 5 - 13 = 341, and pos 50 gives fillRight (int)(170.5 + 13) = 183.
    const int length = right - (bottom - top) / 2 - left;
    // The position counts as unsigned and is capped at 100, so that no value fills past the
    // bar's end.
    const unsigned pos = std::min(static_cast<unsigned>(m_pos), 100u);
    // The start cap is drawn at left - 1, so the middle tiles begin exactly at its right edge.
    const int fillLeft = m_startWidth + left - 1;
    const int fillTop = top + 1;
    const int fillRight = static_cast<int>(length * (pos / 100.0) + left);
    const int fillBottom = bottom - 1;

    if (m_startCap && m_middle && m_endCap) {
        DrawBitmapKeyed(dc, m_startCap, left - 1, top + 1);
        TileBitmapKeyed(dc, m_middle, fillLeft, fillTop, fillRight, fillBottom);
        if (pos == 100) DrawBitmapKeyed(dc, m_endCap, fillRight, top + 1);
    } else {
        // Without the pieces: a rounded bar in m_barColour.
        dc.setRenderHint(QPainter::Antialiasing);
        dc.setPen(QPen(m_barColour, 1, Qt::DashLine));
        dc.setBrush(m_barColour);
        DrawBitmapKeyed(dc, m_endCap, right - 7, top + 1);
        dc.drawEllipse(RectFromEdges(left + 1, top + 1, left + (bottom - top) - 4, bottom - 1));
        dc.fillRect(RectFromEdges(fillLeft, fillTop, fillRight, fillBottom), m_barColour);
        // The rounded end, centred on fillRight, is left out at 1, where the fill is barely longer
        // than the start ellipse.
        if (pos > 1) {
            const int h = (bottom - top) / 2;
            dc.drawEllipse(RectFromEdges(fillRight - h + 2, top + 1, fillRight + h - 2, bottom));
        }
    }

    if (m_showCaption && !m_caption.isEmpty()) {
        dc.setPen(m_captionColour);
        dc.setFont(m_font);
        DrawSkinText(dc, bar, m_caption, kTextCenter | kTextVCenter | kTextSingleLine);
    }
}
