// Button strips and progress bar pieces.
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>

#include "Artwork.h"
#include "Paint.h"

namespace art {

namespace {

// The order matches the frame order that ButtonStrip lays out from top to bottom.
enum class State { Normal, Hover, Pressed, Disabled };

// These are the two ends of the plaque's vertical gradient, the caption colour, and the colour of
// the caption's shadow or outline.
struct Face {
    QColor top, bottom, text, textShade;
};

// Bronze falls out of the switch to the final return, which also serves any value outside the
// three listed.
Face FaceOf(Finish finish) {
    switch (finish) {
    case Finish::Crimson:
        return {QColor(176, 52, 32), QColor(84, 16, 10), QColor(255, 232, 170), QColor(50, 8, 4)};
    case Finish::Jade:
        return {QColor(52, 134, 104), QColor(14, 56, 44), QColor(236, 255, 214), QColor(6, 30, 22)};
    case Finish::Bronze:
        break;
    }
    return {QColor(104, 66, 34), QColor(40, 22, 10), QColor(250, 226, 160), QColor(24, 12, 4)};
}

// Bold lettering at `size`, made smaller when it would be wider than `room`.
QPainterPath Fitted(const QString& text, const char* family, double size, double spacing, double room) {
    // Letter spacing scales with the size, so the shrunk line keeps its proportions. For example,
    // a width of 120 against a room of 100 at size 20 gives 20 * 100 / 120 ≈ 16.7. TextPath rounds
    // that to a 17-pixel font, so the refit is close to the room rather than exact.
    QPainterPath path = TextPath(text, family, size, 700, size * spacing);
    const double width = path.boundingRect().width();
    if (width > room) {
        const double fitted = size * room / width;
        path = TextPath(text, family, fitted, 700, fitted * spacing);
    }
    return path;
}

// One frame: a gilded plaque with its two caption lines, painted over `under`.
QImage Frame(const ButtonArt& art, State state, const QImage& under) {
    const QSize size = art.frame;
    // The frame starts from `under` in RGB32, or from flat dark brown when no image is given.
    // Antialiased plaque edges therefore blend over the pixels they will sit on.
    QImage image = under.isNull() ? QImage(size, QImage::Format_RGB32) : under.convertToFormat(QImage::Format_RGB32);
    if (under.isNull()) image.fill(QColor(40, 22, 10));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Face face = FaceOf(art.finish);
    // The corner radius is a quarter of the height, capped at 7. A 20-pixel frame gets 5, and a
    // 40-pixel frame gets 7.
    const double radius = std::min(size.height() / 4.0, 7.0);
    // Frames at least 40 high get a 3-pixel margin and smaller ones get 1. This margin is where
    // the shadow offset and the hover halo land.
    const double inset = size.height() >= 40 ? 3 : 1;
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(inset, inset, -inset, -inset);
    // The one-pixel downward shift is applied to the rune ring and the caption, so the contents
    // sink when the button is pressed.
    const QPointF press = state == State::Pressed ? QPointF(0, 1) : QPointF(0, 0);

    if (state == State::Hover) {
        face.top = Shade(face.top, 1.22);
        face.bottom = Shade(face.bottom, 1.15);
        face.text = Shade(face.text, 1.5);
        // A warm glow around the plaque.
        for (int i = 3; i >= 1; --i) {
            QPainterPath halo;
            halo.addRoundedRect(box.adjusted(-i * 0.7, -i * 0.7, i * 0.7, i * 0.7), radius + i, radius + i);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 210, 120, 50));
            p.drawPath(halo);
        }
    } else if (state == State::Pressed) {
        face.top = Shade(face.top, 0.72);
        face.bottom = Shade(face.bottom, 0.8);
    } else if (state == State::Disabled) {
        // Disabled replaces the whole face with greyed gradient ends and fixed text colours
        // instead of adjusting the finish.
        face = {Grey(Shade(face.top, 0.9)), Grey(face.bottom), QColor(150, 146, 140), QColor(30, 30, 30)};
    }

    // Shadow, gilded rim, face.
    QPainterPath outline;
    outline.addRoundedRect(box, radius, radius);
    // The shadow is offset by (0.8, 1.2) and left out when pressed, so a pressed plaque looks
    // flush with the window.
    if (state != State::Pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 90));
        p.drawPath(outline.translated(0.8, 1.2));
    }
    if (state == State::Disabled) {
        QLinearGradient rim(box.topLeft(), box.bottomLeft());
        rim.setColorAt(0, QColor(200, 196, 188));
        rim.setColorAt(1, QColor(90, 88, 84));
        p.setPen(QPen(QColor(30, 30, 30), 1));
        p.setBrush(rim);
        p.drawPath(outline);
    } else {
        // The gilding fills the whole outline. The face drawn next covers all of it except a band
        // rimWidth wide.
        GildFill(p, outline, box);
    }
    // The rim is 3 px on large buttons and 1.6 px on small ones. The face's corner radius shrinks
    // by the same amount but never below 1.
    const double rimWidth = size.height() >= 40 ? 3 : 1.6;
    const QRectF inner = box.adjusted(rimWidth, rimWidth, -rimWidth, -rimWidth);
    QPainterPath facePath;
    facePath.addRoundedRect(inner, std::max(1.0, radius - rimWidth), std::max(1.0, radius - rimWidth));
    QLinearGradient fill(inner.topLeft(), inner.bottomLeft());
    fill.setColorAt(0, face.top);
    fill.setColorAt(1, face.bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(facePath);
    // A sheen on the upper half, or a shadow under the top edge when pressed.
    QLinearGradient sheen(inner.topLeft(), QPointF(inner.left(), inner.center().y()));
    if (state == State::Pressed) {
        sheen.setColorAt(0, QColor(0, 0, 0, 110));
        sheen.setColorAt(1, QColor(0, 0, 0, 0));
    } else {
        sheen.setColorAt(0, QColor(255, 255, 255, state == State::Disabled ? 30 : 60));
        sheen.setColorAt(1, QColor(255, 255, 255, 0));
    }
    p.setBrush(sheen);
    p.drawPath(facePath);
    // The 40-pixel threshold is the same one that picks the inset and the rim width.
    if (size.height() >= 40) {
        // Large buttons carry a faint rune ring behind the caption.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 220, 160, state == State::Disabled ? 20 : 45), 1));
        const QPointF c = inner.center() + press;
        // A circle of radius 0.42 × the face height is drawn, plus a wider ellipse spanning 0.44 ×
        // the face width. Both are centred with the press offset.
        p.drawEllipse(c, inner.height() * 0.42, inner.height() * 0.42);
        p.drawEllipse(c, inner.width() * 0.44, inner.height() * 0.36);
        // The diamonds sit 7 px in from each side of the face, on its centre line.
        Diamond(p, QPointF(inner.left() + 7, inner.center().y()) + press, 3);
        Diamond(p, QPointF(inner.right() - 7, inner.center().y()) + press, 3);
    }

    // Caption: the Chinese line, and the English one under it in small capitals.
    const double gap = art.englishSize * 0.35;
    // Both caption lines are fitted to the face width less 4 px per side. The gap between them
    // scales with the English size.
    const double room = inner.width() - 8;
    const QPainterPath chinese = Fitted(art.chinese, kCjkFamily, art.chineseSize, 0.08, room);
    const QPainterPath english = Fitted(art.english, kSerifFamily, art.englishSize, 0.12, room);
    // The two lines form one block centred on the face. For example, Chinese height 20, gap 3.5
    // and English height 8 give a block of 31.5. The Chinese centre then sits 5.75 px above the
    // face centre and the English centre 11.75 px below it.
    const double block = chinese.boundingRect().height() + gap + english.boundingRect().height();
    const QPointF centre = inner.center() + press;
    const QPointF chineseCentre(centre.x(), centre.y() - block / 2 + chinese.boundingRect().height() / 2);
    const QPointF englishCentre(centre.x(), centre.y() + block / 2 - english.boundingRect().height() / 2);
    // A Chinese size of 16 or more gets the embossed treatment with a 1.2 outline and a 1.5
    // shadow. Smaller captions get a flat copy offset by (0.6, 0.9) under the text.
    if (art.chineseSize >= 16) {
        EmbossedText(p, Centred(chinese, chineseCentre), Shade(face.text, 1.1), Shade(face.text, 0.75), face.textShade, 1.2, 1.5);
    } else {
        p.setBrush(face.textShade);
        p.drawPath(Centred(chinese, chineseCentre + QPointF(0.6, 0.9)));
        p.setBrush(face.text);
        p.drawPath(Centred(chinese, chineseCentre));
    }
    // The English line always uses the flat style: a shadow offset by (0.5, 0.7), then the text
    // colour darkened slightly.
    p.setBrush(face.textShade);
    p.drawPath(Centred(english, englishCentre + QPointF(0.5, 0.7)));
    p.setBrush(Shade(face.text, 0.9));
    p.drawPath(Centred(english, englishCentre));
    return image;
}

// A vertical gradient one column wide, `rows` high, from the stops given.
QImage Column(int rows, std::initializer_list<QColor> colours) {
    // Row y sits at t = y(n−1)/(rows−1) across the n stops. Clamping i to n−2 makes the last row
    // use the final pair at fraction 1. With 10 rows and 6 stops, row 9 gives t = 5, i = 4, which
    // is exactly the last stop. Row 4 gives t ≈ 2.22, which is 22% of the way from stop 2 to stop
    // 3. A single row takes the first stop.
    QImage image(1, rows, QImage::Format_RGB32);
    const std::vector<QColor> stops(colours);
    for (int y = 0; y < rows; ++y) {
        const double t = rows == 1 ? 0 : y * (stops.size() - 1) / static_cast<double>(rows - 1);
        const int i = std::min(static_cast<int>(t), static_cast<int>(stops.size()) - 2);
        image.setPixelColor(0, y, Mix(stops[i], stops[i + 1], t - i));
    }
    return image;
}

// A rounded end of a bar: the middle column repeated, cut to a half-capsule over `ground`.
QImage Cap(const QImage& middle, int width, bool left, const QColor& ground, const QColor& rim) {
    // The ground is painted first, so everything outside the capsule shows it. The fill repeats
    // the middle column across the full width.
    const int h = middle.height();
    QImage image(width, h, QImage::Format_RGB32);
    image.fill(ground);
    QImage fill(width, h, QImage::Format_RGB32);
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < h; ++y) fill.setPixel(x, y, middle.pixel(0, y));
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const double r = h / 2.0;
    // The rounded rect reaches r past the inner edge, so its inner corners fall outside the image.
    // Only the outer end is rounded, and the inner edge meets the middle column flush. With h = 10
    // and a left cap of width 4, the rect is (0.5, 0, 9, 10) with corner radius 4.5.
    capsule.addRoundedRect(left ? QRectF(0.5, 0, width + r, h) : QRectF(-r, 0, width - 0.5 + r, h), r * 0.9, r * 0.9);
    // The fill is clipped to the capsule, then clipping is turned off so the 0.8-wide rim can
    // straddle the outline.
    p.setClipPath(capsule);
    p.drawImage(0, 0, fill);
    p.setClipping(false);
    p.setPen(QPen(rim, 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(capsule);
    return image;
}

// The main bar's caps use this as their ground, and it is also the bottom colour of the groove's
// gradient.
const QColor kMainGroove(26, 14, 8);
const QColor kCheckGround(236, 222, 190);

}  // namespace

// Frame i is drawn at y = i × frame height, with states in the order Normal, Hover, Pressed,
// Disabled. A count of 3 leaves out Disabled. Every frame is painted over the same `under`.
QImage ButtonStrip(const ButtonArt& art, const QImage& under) {
    const State states[] = {State::Normal, State::Hover, State::Pressed, State::Disabled};
    // Four frames of height 30 give a strip 120 high.
    QImage strip(art.frame.width(), art.frame.height() * art.frames, QImage::Format_RGB32);
    QPainter p(&strip);
    for (int i = 0; i < art.frames; ++i) p.drawImage(0, i * art.frame.height(), Frame(art, states[i], under));
    return strip;
}

// The strip holds four 12-pixel cells stacked as normal, hover, pressed and disabled, following
// the rows of `faces`. The disabled cell gets a flat grey border instead of gilding.
QImage GlyphStrip(Glyph glyph) {
    QImage strip(12, 48, QImage::Format_RGB32);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor faces[4][2] = {{QColor(120, 40, 24), QColor(60, 14, 8)},
                                {QColor(214, 84, 44), QColor(120, 30, 14)},
                                {QColor(60, 14, 8), QColor(100, 30, 16)},
                                {QColor(120, 118, 114), QColor(70, 68, 66)}};
    for (int i = 0; i < 4; ++i) {
        const QRectF cell(0, i * 12, 12, 12);
        QPainterPath rim;
        rim.addRect(cell);
        if (i == 3) {
            p.fillRect(cell, QColor(150, 148, 144));
        } else {
            GildFill(p, rim, cell);
        }
        // The 1.5 px inset leaves a gold or grey border around the coloured face.
        const QRectF inner = cell.adjusted(1.5, 1.5, -1.5, -1.5);
        QLinearGradient g(inner.topLeft(), inner.bottomLeft());
        g.setColorAt(0, faces[i][0]);
        g.setColorAt(1, faces[i][1]);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRect(inner);
        const QColor mark = i == 3 ? QColor(190, 188, 184) : i == 1 ? QColor(255, 246, 220) : QColor(250, 224, 160);
        p.setPen(QPen(mark, 1.5, Qt::SolidLine, Qt::RoundCap));
        // In the pressed cell the mark moves half a pixel down and right.
        const QPointF c = cell.center() + (i == 2 ? QPointF(0.5, 0.5) : QPointF(0, 0));
        if (glyph == Glyph::Close) {
            // The close glyph is a cross with arms reaching ±2.3 from the centre. The minimise
            // glyph is a single bar 1.8 below the centre.
            p.drawLine(c + QPointF(-2.3, -2.3), c + QPointF(2.3, 2.3));
            p.drawLine(c + QPointF(-2.3, 2.3), c + QPointF(2.3, -2.3));
        } else {
            p.drawLine(c + QPointF(-2.6, 1.8), c + QPointF(2.6, 1.8));
        }
    }
    return strip;
}

// The bar is 10 rows high and blends six stops from pale gold at the top to dark brown at the
// bottom.
QImage MainBarMiddle() {
    return Column(10, {QColor(255, 246, 196), QColor(255, 206, 92), QColor(238, 148, 36), QColor(196, 92, 18),
                       QColor(150, 56, 12), QColor(70, 26, 8)});
}
// Each cap rebuilds the middle column, so both ends carry exactly its colours. The ground is the
// groove colour.
QImage MainBarStart() { return Cap(MainBarMiddle(), 4, true, kMainGroove, QColor(255, 230, 150, 120)); }
QImage MainBarEnd() { return Cap(MainBarMiddle(), 4, false, kMainGroove, QColor(255, 230, 150, 120)); }

QImage MainBarBackground() {
    // A dark groove with gilded rims, the bar's area (13, 2)-(359, 12), between two finials.
    QImage image(370, 13, QImage::Format_RGB32);
    // The gilded groove is filled first. The darker inside is one pixel smaller all round, which
    // leaves a 1-pixel gold rim. Diamonds of radius 5 at x 5.5 and 364.5 cover the 11-pixel
    // margins at the two ends.
    image.fill(QColor(226, 207, 164));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath groove;
    groove.addRoundedRect(QRectF(11.5, 1.5, 349, 11.5), 5, 5);
    GildFill(p, groove, QRectF(11, 0, 350, 13));
    QPainterPath inside;
    inside.addRoundedRect(QRectF(12.5, 2.5, 347, 10.5), 4.5, 4.5);
    // The fill runs from near black at y = 2 to the groove colour at the bottom edge.
    QLinearGradient g(0, 2, 0, 13);
    g.setColorAt(0, QColor(8, 4, 2));
    g.setColorAt(1, kMainGroove);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(inside);
    Diamond(p, QPointF(5.5, 6.5), 5);
    Diamond(p, QPointF(364.5, 6.5), 5);
    return image;
}

// The check bar is 20 rows high, twice the height of the main bar, and uses a lighter set of gold
// stops.
QImage CheckBarMiddle() {
    return Column(20, {QColor(255, 248, 214), QColor(252, 222, 138), QColor(236, 186, 84), QColor(214, 150, 56),
                       QColor(196, 128, 44), QColor(150, 92, 30)});
}
// Caps for the check bar are 6 px wide and sit on the light check ground.
QImage CheckBarStart() { return Cap(CheckBarMiddle(), 6, true, kCheckGround, QColor(120, 70, 20, 160)); }
QImage CheckBarEnd() { return Cap(CheckBarMiddle(), 6, false, kCheckGround, QColor(120, 70, 20, 160)); }

}  // namespace art
