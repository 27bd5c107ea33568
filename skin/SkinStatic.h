// CSkinStatic: a line or block of text in its own colour and font, optionally behind the
// 16 x 16 icon, painted without a background so that the window's picture shows around the
// letters.
//
// Windows create it as a child, set its fields (or call SetText), and call update() after a
// change. Everything runs on the thread that owns the window.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "skin/SkinImage.h"

class CSkinStatic : public QWidget {
    Q_OBJECT

public:
    explicit CSkinStatic(QWidget* parent = nullptr);
    ~CSkinStatic() override;

    void SetText(const QString& text, const QColor& colour, bool alignRight);
    // Replaces the font by the one described.
    void SetLogFont(QFont font);
    // Loads picture 177 as the icon shown left of the text; without it no icon is drawn and the
    // text keeps its place.
    void LoadIconPicture();

    QString m_text;
    QColor m_textColour{0, 0, 0};
    QFont m_font;
    // Text-drawing flags (SkinText.h); 0 = one line, vertically centred, left- or right-aligned
    // by m_alignRight.
    unsigned m_drawFormat = 0;
    bool m_alignRight = false;
    CPicture m_picture;
    int m_pictureWidth = 0;   // icon size in pixels; width 0 = no icon
    int m_pictureHeight = 0;

protected:
    void paintEvent(QPaintEvent* e) override;
};
