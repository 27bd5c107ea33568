// CSkinProgress: a progress bar drawn from bitmap pieces (a start cap, a middle piece repeated
// to the filled length, an end cap at 100 %) over an optional background bitmap, with an
// optional caption centred on it.
//
// Windows create it as a child, set its fields and call update() after a change. Set-ups in
// use: the main window's bar, 370 x 13 with background 194, pieces 196, 197, 195 and
// m_innerRect = RectFromEdges(13, 2, 359, 12); the hardware check's bar, 279 x 21 with pieces
// 190, 191, 192 and no background. Everything runs on the thread that owns the window: a
// worker that moves the bar hands its changes to that thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include "skin/SkinImage.h"

class CSkinProgress : public QWidget {
    Q_OBJECT

public:
    explicit CSkinProgress(QWidget* parent = nullptr);
    ~CSkinProgress() override;

    // Loads the start cap, middle piece and end cap from the resources.
    void SetBarBitmaps(int startId, int middleId, int endId);
    // The same with pieces the caller already holds; the cap widths follow the caps.
    void SetBarPieces(const CBitmap& startCap, const CBitmap& middle, const CBitmap& endCap);

    // -1 draws nothing at all; 0 the background only; 1 to 100 the filled bar. Larger values
    // (and negative ones other than -1, taken as unsigned) draw a full bar.
    int m_pos = -1;
    QColor m_barColour{255, 255, 0};  // colour of the drawing used when a piece is missing
    CBitmap m_background;             // tiled over the whole control when present
    QRect m_innerRect;                // the bar's area in the control; empty = the whole control
    QString m_caption;
    QColor m_captionColour{0, 0, 0};
    bool m_showCaption = true;
    QFont m_font;

    const CBitmap& StartCap() const { return m_startCap; }
    const CBitmap& Middle() const { return m_middle; }
    const CBitmap& EndCap() const { return m_endCap; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    CBitmap m_startCap;
    CBitmap m_middle;
    CBitmap m_endCap;
    int m_startWidth = 0;
    int m_endWidth = 0;
};
