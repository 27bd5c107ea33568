#include "skin/SkinImage.h"

#include <QFile>
#include <QPainter>
#include <cmath>

// The artwork is compiled into the vlds_ui library; a static library's resources register
// only when something calls their initialiser, so every loader makes sure it has run. (The
// initialiser is declared by the macro, which must stand outside any namespace.)
static void RegisterArtwork() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(artwork);
        return true;
    }();
    (void)registered;
}

namespace {

QImage DecodeResource(const QString& path, const char* format) {
    RegisterArtwork();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QImage::fromData(file.readAll(), format);
}

}  // namespace

int HimetricToPixels(long himetric) { return static_cast<int>(himetric / kHimetricPerPixel); }

long PixelsToHimetric(int pixels) {
    long himetric = std::lround(pixels * kHimetricPerPixel);
    while (himetric > 0 && HimetricToPixels(himetric - 1) >= pixels) --himetric;
    while (HimetricToPixels(himetric) < pixels) ++himetric;
    return himetric;
}

CPicture::CPicture(QImage image)
    : m_image(image.convertToFormat(QImage::Format_RGB32)),
      m_width(PixelsToHimetric(m_image.width())),
      m_height(PixelsToHimetric(m_image.height())) {}

CBitmap::CBitmap(const QImage& pixels) {
    // Opaque pixels are their own premultiplied form, and a key-coloured one becomes fully
    // transparent, so the keyed image is premultiplied as it is made.
    QImage keyed = pixels.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = kKeyColour.rgb() & RGB_MASK;
    for (int y = 0; y < keyed.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) row[x] = (row[x] & RGB_MASK) == key ? 0 : (row[x] | ~RGB_MASK);
    }
    keyed.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    m_image = std::move(keyed);
}

CPicture LoadImageResource(int id) {
    QImage image = DecodeResource(QStringLiteral(":/IMAGE/%1.jpg").arg(id), "JPG");
    return image.isNull() ? CPicture() : CPicture(std::move(image));
}

CBitmap LoadBitmapResource(int id) {
    const QImage image = DecodeResource(QStringLiteral(":/BITMAP/%1.bmp").arg(id), "BMP");
    return image.isNull() ? CBitmap() : CBitmap(image);
}

QIcon LoadIconResource(int id) {
    RegisterArtwork();
    const QString path = QStringLiteral(":/ICON/%1.png").arg(id);
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

void DrawPicture(QPainter& dc, const CPicture& picture, int x, int y, int cx, int cy) {
    if (!picture) return;
    dc.save();
    dc.setRenderHint(QPainter::SmoothPixmapTransform);
    dc.drawImage(QRect(x, y, cx, cy), picture.Image());
    dc.restore();
}

void DrawPictureAtSize(QPainter& dc, const CPicture& picture, int x, int y) {
    if (!picture) return;
    DrawPicture(dc, picture, x, y, HimetricToPixels(picture.Width()),
                static_cast<int>(picture.Height() / kHimetricPerPixel + 1.0));
}

void DrawBitmapKeyed(QPainter& dc, const CBitmap& bitmap, int x, int y, const QRect& source) {
    if (!bitmap) return;
    dc.drawImage(QPoint(x, y), bitmap.Image(), source.isNull() ? bitmap.Image().rect() : source);
}

void TileBitmapKeyed(QPainter& dc, const CBitmap& bitmap, int left, int top, int right, int bottom) {
    if (!bitmap) return;
    for (int y = top; y < bottom; y += bitmap.Height()) {
        for (int x = left; x < right; x += bitmap.Width()) dc.drawImage(QPoint(x, y), bitmap.Image());
    }
}
