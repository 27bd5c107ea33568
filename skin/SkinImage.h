// Pictures and bitmaps of the launcher's skin, and the helpers that draw them.
//
// Two kinds of artwork live in the program's resources (res/artwork.qrc):
//   - pictures: JPEG files under ":/IMAGE/<id>.jpg" (window backgrounds and the small icon);
//   - bitmaps: 24-bit BMP files under ":/BITMAP/<id>.bmp" (button strips, progress bar pieces).
// Bitmaps are drawn with the key colour magenta transparent: a key-coloured pixel is never
// drawn, every other pixel is copied unchanged.
//
// All drawing goes through a QPainter, which stands for the window's drawing context. Every
// helper draws nothing when it is given no picture or no bitmap.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRect>

class QPainter;

// Colour of every title, label and status text of the launcher's windows.
inline const QColor kSkinTextColour{118, 31, 6};
// Pixels of this colour in a bitmap are transparent.
inline const QColor kKeyColour{255, 0, 255};

// A picture's extent is given in HIMETRIC units (0.01 mm). Pixels = HIMETRIC / 26.45,
// truncated toward zero; callers that size things from a picture use that rule.
constexpr double kHimetricPerPixel = 26.45;
int HimetricToPixels(long himetric);
// The smallest extent from which HimetricToPixels gives back `pixels`.
long PixelsToHimetric(int pixels);

// A decoded picture. A default-constructed picture is "none".
class CPicture {
public:
    CPicture() = default;
    explicit CPicture(QImage image);

    explicit operator bool() const { return !m_image.isNull(); }
    // Extent in HIMETRIC units.
    long Width() const { return m_width; }
    long Height() const { return m_height; }
    const QImage& Image() const { return m_image; }

private:
    QImage m_image;
    long m_width = 0;
    long m_height = 0;
};

// A bitmap prepared for colour-keyed drawing: key-coloured pixels are made transparent once,
// when the bitmap is made, so that every draw is a plain copy. A default-constructed bitmap
// is "none".
class CBitmap {
public:
    CBitmap() = default;
    explicit CBitmap(const QImage& pixels);

    explicit operator bool() const { return !m_image.isNull(); }
    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    const QImage& Image() const { return m_image; }

private:
    QImage m_image;  // ARGB32 premultiplied; alpha is 0 (key colour) or 255
};

// Picture `id` of the resources (":/IMAGE/<id>.jpg"), or none when it is absent or cannot be
// decoded.
CPicture LoadImageResource(int id);
// Bitmap `id` of the resources (":/BITMAP/<id>.bmp"), or none when it is absent or cannot be
// decoded.
CBitmap LoadBitmapResource(int id);

// Icon `id` of the resources (":/ICON/<id>.png"); a null icon when it is absent.
QIcon LoadIconResource(int id);
// Renders the whole picture stretched into the rectangle (x, y, cx, cy), upright.
void DrawPicture(QPainter& dc, const CPicture& picture, int x, int y, int cx, int cy);
// Renders the picture at (x, y) at the size its extent gives: (int)(w / 26.45) pixels wide and
// (int)(h / 26.45 + 1.0) pixels high, so one row taller than the picture.
void DrawPictureAtSize(QPainter& dc, const CPicture& picture, int x, int y);
// Copies the bitmap to (x, y) with the key colour transparent: the whole bitmap, or only the
// `source` part of it when one is given (a frame of a strip).
void DrawBitmapKeyed(QPainter& dc, const CBitmap& bitmap, int x, int y, const QRect& source = QRect());
// Covers (left, top)-(right, bottom) with copies of the whole bitmap, row by row from the
// top-left corner, with the key colour transparent. Tiles are not cut: the last column and row
// may reach past right and bottom by up to one tile less one pixel.
void TileBitmapKeyed(QPainter& dc, const CBitmap& bitmap, int left, int top, int right, int bottom);

// The rectangle with the edges (left, top)-(right, bottom), right and bottom exclusive: the
// way the launcher's windows give positions.
inline QRect RectFromEdges(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}
