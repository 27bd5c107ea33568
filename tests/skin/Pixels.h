// Pixel helpers of the skin tests: canvases, synthetic bitmaps and what was drawn where.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QWidget>

namespace skin_test {

// A colour no artwork and no fixture uses: what still has it was not drawn.
inline const QColor kUntouched(1, 2, 3);

inline QImage Canvas(QSize size, QColor fill = kUntouched) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    return image;
}

inline QImage Solid(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// What the widget paints by itself, over an untouched canvas (no background, no children).
inline QImage Render(QWidget& widget) {
    QImage image = Canvas(widget.size());
    widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Bounding box of the pixels of exactly `colour` (null when there are none).
inline QRect Extent(const QImage& image, QColor colour) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() == colour.rgb()) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Bounding box of everything drawn.
inline QRect Drawn(const QImage& image) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).rgb() != kUntouched.rgb()) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Edges as the skin's geometry gives them: left, top, right, bottom (right and bottom
// exclusive).
struct Edges {
    int left, top, right, bottom;
    bool operator==(const Edges&) const = default;
};
inline Edges EdgesOf(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

}  // namespace skin_test

namespace QTest {
inline char* toString(const skin_test::Edges& e) {
    return qstrdup(QByteArray("(") + QByteArray::number(e.left) + ", " + QByteArray::number(e.top) + ", " +
                   QByteArray::number(e.right) + ", " + QByteArray::number(e.bottom) + ")");
}
}  // namespace QTest
