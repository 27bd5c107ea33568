// Window backgrounds and the status icon.
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "Artwork.h"
#include "Paint.h"

namespace art {

namespace {

const QColor kInk(118, 31, 6);        // the launcher's text colour, for painted lettering
// Darker red for the lettering of the painted links and for the phone number on the service
// dialog.
const QColor kLinkInk(140, 36, 10);

// A ridge line across the width: base height minus a fractal swell.
QPainterPath Ridge(int width, double base, double amplitude, double scale, const Noise& noise, double bottom) {
    // The path starts at the bottom-left corner, so element 0 is a moveTo at (0, bottom), elements
    // 1 to N are the crest points, and the last two are the drop to (width, bottom) and the line
    // that closeSubpath adds back to the start. FillRidge relies on this layout to pick out the
    // crest.
    QPainterPath path;
    path.moveTo(0, bottom);
    // Samples every 2 px, ends included. For width 800 that gives x = 0, 2, …, 800, which is 401
    // crest points.
    for (int x = 0; x <= width; x += 2) {
        // The noise is read along the fixed row 0.5, so the ridge varies only with x. A larger
        // scale stretches its features wider. A larger n lifts the crest, because y grows
        // downward.
        const double n = noise.Fractal(x / scale, 0.5, 5, 0.55);
        path.lineTo(x, base - amplitude * n);
    }
    path.lineTo(width, bottom);
    path.closeSubpath();
    return path;
}

// Fills a range and lights its crest from the moon.
void FillRidge(QPainter& p, const QPainterPath& ridge, const QColor& top, const QColor& bottom, const QColor& rim) {
    // The gradient runs from the top of the highest peak to the path's bottom edge, so a taller
    // range spreads the same two colours over more height.
    const QRectF box = ridge.boundingRect();
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(ridge);
    // The crest: the ridge's own outline without its sides and bottom.
    QPainterPath crest;
    // Skips element 0 and the last two elements (the corner drop and the closing line), leaving
    // only the crest points laid down by Ridge.
    for (int i = 1; i < ridge.elementCount() - 2; ++i) {
        const QPainterPath::Element e = ridge.elementAt(i);
        if (i == 1) crest.moveTo(e.x, e.y);
        else crest.lineTo(e.x, e.y);
    }
    p.save();
    // Clipping to the range means only the inner half of each stroke shows, so the glow falls on
    // the slope and not into the sky. The save/restore keeps the clip from reaching later drawing.
    p.setClipPath(ridge);
    p.setBrush(Qt::NoBrush);
    // Three passes with widths 6, 4 and 2 divide the alpha by 4, 3 and 2. For a rim alpha of 150
    // that gives 37, 50 and 75, so the faint wide strokes sit under brighter narrow ones.
    for (int w = 6; w >= 2; w -= 2) {
        QColor c = rim;
        c.setAlpha(rim.alpha() / (w / 2 + 1));
        p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(crest);
    }
    p.restore();
}

// A horizontal band of mist across the full width. It is clear at top and bottom and reaches full
// colour at 55% of the way down, so it is densest a little below its middle.
void Haze(QPainter& p, double top, double bottom, const QColor& colour, int width) {
    QLinearGradient g(0, top, 0, bottom);
    QColor clear = colour;
    clear.setAlpha(0);
    g.setColorAt(0, clear);
    g.setColorAt(0.55, colour);
    g.setColorAt(1, clear);
    p.fillRect(QRectF(0, top, width, bottom - top), g);
}

// Four stacked triangles plus a trunk. For height 50 the tier tops sit 50, 40, 30 and 20 px above
// base and their bottoms 30, 23, 16 and 9 px above it. The half-widths grow from 0.59·w to w,
// where w = 16. The trunk spans the lowest 10 px.
void Pine(QPainter& p, double x, double base, double height, const QColor& colour) {
    QPainterPath tree;
    const double w = height * 0.32;
    const int tiers = 4;
    for (int i = 0; i < tiers; ++i) {
        const double tierTop = base - height + i * height * 0.2;
        const double tierBottom = base - height * 0.18 - (tiers - 1 - i) * height * 0.14;
        const double half = w * (0.45 + 0.55 * (i + 1) / tiers);
        tree.moveTo(x, tierTop);
        tree.lineTo(x + half, tierBottom);
        tree.lineTo(x - half, tierBottom);
        tree.closeSubpath();
    }
    tree.addRect(QRectF(x - height * 0.03, base - height * 0.2, height * 0.06, height * 0.2));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The tiers overlap, and the path's default odd-even fill would leave those overlaps empty.
    // simplified() merges them into one outline first.
    p.drawPath(tree.simplified());
}

// The castle on its crag, lit from the moon on the right.
void Castle(QPainter& p) {
    // All coordinates are fixed places in the 800 × 600 landscape. The crag's flat top at y 318
    // carries the towers, and its foot at y 430 is hidden later by the middle range.
    const QColor stone(38, 30, 58), rim(120, 104, 150), light(255, 196, 110);
    QPainterPath crag;
    crag.moveTo(590, 430);
    crag.cubicTo(610, 380, 628, 350, 640, 318);
    crag.lineTo(726, 318);
    crag.cubicTo(736, 350, 750, 390, 776, 430);
    crag.closeSubpath();
    QPainterPath body;
    // Each tower is a rectangle plus a triangular roof that overhangs by 3 px on each side and
    // rises roof px above top.
    auto tower = [&body](double x, double top, double w, double bottom, double roof) {
        body.addRect(QRectF(x, top, w, bottom - top));
        QPainterPath spire;
        spire.moveTo(x - 3, top);
        spire.lineTo(x + w / 2, top - roof);
        spire.lineTo(x + w + 3, top);
        spire.closeSubpath();
        body.addPath(spire);
    };
    body.addRect(QRectF(646, 286, 76, 34));   // curtain wall
    for (int i = 0; i < 8; ++i) body.addRect(QRectF(646 + i * 10, 280, 6, 7));  // battlements
    tower(650, 250, 14, 320, 30);
    tower(700, 242, 16, 320, 34);
    // The keep's roof rises 46 px to a tip at (683, 168), where the banner pole stands.
    tower(672, 214, 22, 300, 46);             // keep
    tower(688, 268, 10, 290, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(stone);
    // Merging crag and towers into one shape keeps the overlaps from showing seams where the
    // semi-transparent edges of separate shapes would meet.
    p.drawPath(crag.united(body));
    // Moonlight on the right-hand faces.
    p.setBrush(QColor(rim.red(), rim.green(), rim.blue(), 90));
    // The three strips sit on the right edges of the keep (672 + 22 = 694), the east tower (700 +
    // 16 = 716) and the west tower (650 + 14 = 664).
    p.drawRect(QRectF(691, 214, 3, 86));
    p.drawRect(QRectF(713, 242, 3, 78));
    p.drawRect(QRectF(661, 250, 3, 70));
    QPainterPath lit;
    // The crag's right flank is traced again, then a second curve about 6 to 14 px further left
    // closes it into a lit sliver.
    lit.moveTo(726, 318);
    lit.cubicTo(736, 350, 750, 390, 776, 430);
    lit.lineTo(762, 430);
    lit.cubicTo(740, 390, 728, 350, 720, 318);
    lit.closeSubpath();
    p.drawPath(lit);
    // Windows.
    const QPointF windows[] = {{681, 232}, {685, 252}, {678, 270}, {706, 262}, {655, 268}, {705, 290}, {660, 298}, {690, 306}};
    for (const QPointF& w : windows) {
        // Each window gets a soft amber glow of radius 7, then a small bright pane about 2 × 3.6
        // px.
        QRadialGradient glow(w, 7);
        glow.setColorAt(0, QColor(255, 190, 90, 150));
        glow.setColorAt(1, QColor(255, 190, 90, 0));
        p.setBrush(glow);
        p.drawEllipse(w, 7, 7);
        p.setBrush(light);
        p.drawRect(QRectF(w.x() - 1, w.y() - 2, 2.2, 3.6));
    }
    // A banner on the keep.
    p.setPen(QPen(QColor(30, 20, 30), 1));
    p.drawLine(QPointF(683, 168), QPointF(683, 150));
    QPainterPath flag;
    flag.moveTo(683, 150);
    flag.cubicTo(690, 148, 694, 155, 703, 152);
    flag.lineTo(700, 158);
    flag.cubicTo(694, 160, 690, 156, 683, 158);
    flag.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(170, 40, 30));
    p.drawPath(flag);
}

QImage Landscape() {
    // Layers go back to front: pixel sky and clouds, stars, moon, far range, haze, castle, middle
    // range, haze, lake, near hills, pines, then brush strokes over the whole picture.
    constexpr int W = 800, H = 600;
    QImage image(W, H, QImage::Format_RGB32);
    const Noise clouds(11), wisps(12);
    const QPointF moon(626, 112);
    // Sky and clouds, pixel by pixel.
    for (int y = 0; y < H; ++y) {
        // t reaches 1 at y 430, the lake's top edge. The sky goes from deep blue to violet until t
        // 0.45 (y ≈ 194), to rose until t 0.78 (y ≈ 335), and then to orange. The clamp keeps
        // every row below 430 at the final orange.
        const double t = y / 430.0;
        QColor sky = t < 0.45 ? Mix(QColor(12, 14, 40), QColor(50, 40, 96), t / 0.45)
                   : t < 0.78 ? Mix(QColor(50, 40, 96), QColor(176, 92, 100), (t - 0.45) / 0.33)
                              : Mix(QColor(176, 92, 100), QColor(250, 178, 104), std::min(1.0, (t - 0.78) / 0.22));
        for (int x = 0; x < W; ++x) {
            const double dm = std::hypot(x - moon.x(), y - moon.y());
            // The moon's light fades linearly to nothing at 260 px away and tints the sky by at
            // most 45% at its centre.
            QColor c = Mix(sky, QColor(255, 226, 180), std::max(0.0, 1 - dm / 260) * 0.45);
            // The clouds are confined to a Gaussian band centred on y 250. At y 155 or 345 the
            // band is e^−1 ≈ 0.37, so clouds thin out above and below.
            const double band = std::exp(-std::pow((y - 250) / 95.0, 2));
            const double n = clouds.Fractal(x / 210.0, y / 52.0, 6, 0.55) + 0.25 * (wisps.Fractal(x / 60.0, y / 14.0, 3) - 0.5);
            // Noise below 0.48 gives clear sky and 0.73 or more gives full cloud. The band then
            // scales the result.
            const double density = std::clamp((n - 0.48) / 0.25, 0.0, 1.0) * band;
            if (density > 0) {
                const double lit = std::clamp(1 - dm / 330, 0.0, 1.0);
                // The cloud colour drifts with height, through t, and turns warm toward the moon,
                // within 330 px of it.
                const QColor cloud = Mix(Mix(QColor(58, 46, 96), QColor(196, 120, 120), t), QColor(255, 214, 170), lit * 0.8);
                c = Mix(c, cloud, density * 0.85);
            }
            image.setPixelColor(x, y, c);
        }
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Stars.
    Random random(5);
    // 260 stars in the top 230 px. Their alpha fades linearly to 0 at y 230, so no star shows
    // against the bright horizon.
    for (int i = 0; i < 260; ++i) {
        // This generator also feeds the moon path on the lake and the pines below, so changing the
        // number of draws here moves those too.
        const double x = random.Uniform(0, W), y = random.Uniform(0, 230);
        const double fade = 1 - y / 230;
        const int a = static_cast<int>(random.Uniform(60, 255) * fade);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 250, 230, a));
        const double r = random.Uniform(0.4, 1.3);
        p.drawEllipse(QPointF(x, y), r, r);
    }
    // Moon.
    QRadialGradient halo(moon, 150);
    halo.setColorAt(0, QColor(255, 240, 200, 150));
    halo.setColorAt(0.3, QColor(255, 220, 170, 60));
    halo.setColorAt(1, QColor(255, 200, 150, 0));
    p.setBrush(halo);
    p.drawEllipse(moon, 150, 150);
    // The gradient's centre sits 8 px up and to the left of the disc, so the moon looks lit from
    // that side.
    QRadialGradient disc(moon + QPointF(-8, -8), 44);
    disc.setColorAt(0, QColor(255, 252, 236));
    disc.setColorAt(1, QColor(236, 218, 178));
    p.setBrush(disc);
    p.drawEllipse(moon, 36, 36);
    p.setBrush(QColor(206, 186, 150, 90));
    p.drawEllipse(moon + QPointF(-10, 6), 9, 7);
    p.drawEllipse(moon + QPointF(12, -10), 6, 5);
    p.drawEllipse(moon + QPointF(6, 16), 5, 4);
    // Far range, castle, middle range, mist, lake, near hills and forest.
    const Noise far(21), mid(22), near(23);
    // Base 390 with amplitude 190 gives the tallest, palest range. The middle range (430, 130) and
    // the near hills (470, 46) step lower and darker.
    FillRidge(p, Ridge(W, 390, 190, 190, far, 460), QColor(132, 100, 150), QColor(100, 78, 128), QColor(255, 220, 200, 150));
    Haze(p, 330, 420, QColor(236, 170, 140, 120), W);
    // Drawn after the far range and its haze but before the middle range, so the middle ridge
    // covers the crag's foot.
    Castle(p);
    FillRidge(p, Ridge(W, 430, 130, 150, mid, 470), QColor(78, 58, 100), QColor(48, 38, 72), QColor(220, 170, 190, 110));
    Haze(p, 380, 450, QColor(230, 190, 190, 110), W);
    // The lake, with the moon's path on it.
    QLinearGradient water(0, 428, 0, 470);
    water.setColorAt(0, QColor(200, 140, 130));
    water.setColorAt(1, QColor(60, 50, 90));
    p.setPen(Qt::NoPen);
    p.setBrush(water);
    // The water band runs from y 428 to 478, over the bottom of the middle range, and its gradient
    // fades from rose at the top to dusk-blue near y 470.
    p.drawRect(QRectF(0, 428, W, 50));
    // 26 streaks from y 431 to 471. Half-widths grow from about 10 to 65 px (±4 jitter) and alpha
    // falls from 150 to 50, so the moon path widens and dims toward the viewer.
    for (int i = 0; i < 26; ++i) {
        const double y = 431 + i * 1.6;
        const double half = 10 + i * 2.2 + random.Uniform(-4, 4);
        p.setBrush(QColor(255, 232, 190, 150 - i * 4));
        p.drawRect(QRectF(moon.x() - half + random.Uniform(-6, 6), y, 2 * half, 0.8));
    }
    FillRidge(p, Ridge(W, 470, 46, 120, near, 600), QColor(30, 24, 42), QColor(14, 12, 22), QColor(120, 100, 140, 60));
    for (int i = 0; i < 70; ++i) {
        const double x = random.Uniform(-10, W + 10);
        // Negative for the few trees placed left of x 0. That pushes their height factor a little
        // above 1.4.
        const double edge = std::min(x, W - x) / (W / 2.0);  // 0 at the sides, 1 in the middle
        // Trees at the edges come out up to 1.4 × their drawn height and those in the middle 0.6
        // ×, which frames the castle between taller pines.
        const double height = random.Uniform(28, 70) * (1.4 - 0.8 * edge);
        // Repeats the near ridge's own noise call (same noise, scale 120, amplitude 46), so 478 −
        // 46·n is 8 px below the crest. The extra 8 to 20 px set each tree 16 to 28 px into the
        // hills.
        const double base = 478 - near.Fractal(x / 120.0, 0.5, 5, 0.55) * 46 + random.Uniform(8, 20);
        Pine(p, x, base, height, Mix(QColor(14, 12, 24), QColor(34, 28, 48), random.Uniform(0, 1)));
    }
    // The painter is ended before BrushStrokes works on the image's pixels.
    p.end();
    BrushStrokes(image, 52000, 8, 2.2, 0.45, 31);
    return image;
}

void Title(QPainter& p, const QPointF& centre) {
    // A dark glow behind the letters, so that they stand clear of the sky.
    p.save();
    // scale(1, 0.45) squashes the 280 px circle into an ellipse 560 wide and 252 tall, centred 20
    // px below the title.
    p.translate(centre + QPointF(0, 20));
    p.scale(1, 0.45);
    QRadialGradient shade(QPointF(0, 0), 280);
    shade.setColorAt(0, QColor(10, 8, 30, 130));
    shade.setColorAt(0.6, QColor(10, 8, 30, 60));
    shade.setColorAt(1, QColor(10, 8, 30, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shade);
    p.drawEllipse(QPointF(0, 0), 280, 280);
    p.restore();
    // The main line sits 18 px above centre, the Latin name 64 px below it, the rule at +34 and
    // the tagline at +104.
    const QPainterPath chinese = Centred(TextPath("瓦尔多传", kCjkFamily, 92, 700, 10), centre + QPointF(0, -18));
    EmbossedText(p, chinese, QColor(255, 244, 200), QColor(196, 124, 36), QColor(44, 18, 6), 2.6, 5);
    const QPainterPath latin = Centred(TextPath("ValdorSaga", kSerifFamily, 40, 700, 4), centre + QPointF(0, 64));
    EmbossedText(p, latin, QColor(255, 236, 180), QColor(178, 112, 34), QColor(40, 16, 4), 1.8, 3);
    QPainterPath rule;
    // The rule is two 190 px halves with a 40 px gap. The central diamond fills the gap, and the
    // small diamonds sit 6 px beyond the outer ends.
    rule.moveTo(centre.x() - 210, centre.y() + 34);
    rule.lineTo(centre.x() - 20, centre.y() + 34);
    rule.moveTo(centre.x() + 20, centre.y() + 34);
    rule.lineTo(centre.x() + 210, centre.y() + 34);
    GildStroke(p, rule, 1.6);
    Diamond(p, QPointF(centre.x(), centre.y() + 34), 7);
    Diamond(p, QPointF(centre.x() - 216, centre.y() + 34), 3.5);
    Diamond(p, QPointF(centre.x() + 216, centre.y() + 34), 3.5);
    const QPainterPath tagline = Centred(TextPath("— 王 冠 与 龙 焰 的 传 说 —", kCjkFamily, 16, 400, 1), centre + QPointF(0, 104));
    EmbossedText(p, tagline, QColor(250, 232, 196), QColor(220, 186, 140), QColor(30, 14, 10), 1.2, 2);
}

// Parchment-coloured lettering with a caption line beneath, for the painted links.
void PaintedLink(QPainter& p, const QRectF& box, const QString& chinese, const QString& english) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // With no caption, the Chinese is a size larger and centred in the box. With a caption, it
    // moves to 8 px below the box's top and the caption sits 4.5 px above the bottom. For the box
    // (30, 560, 120, 24) that means centres at (90, 568) and (90, 579.5).
    const double chineseSize = english.isEmpty() ? 13 : 12;
    QPainterPath c = TextPath(chinese, kCjkFamily, chineseSize, 700, 1);
    const double cy = english.isEmpty() ? box.center().y() : box.top() + 8;
    c = Centred(c, QPointF(box.center().x(), cy));
    p.setPen(Qt::NoPen);
    p.setBrush(kLinkInk);
    p.drawPath(c);
    if (!english.isEmpty()) {
        const QPainterPath e = Centred(TextPath(english, kSerifFamily, 7.5, 700, 1.2), QPointF(box.center().x(), box.bottom() - 4.5));
        p.setBrush(QColor(110, 60, 30));
        p.drawPath(e);
    }
    p.restore();
}

// A parchment panel with rounded, burnt edges and a gilded border.
void ParchmentPanel(QImage& image, QPainter& p, const QRectF& box, std::uint32_t seed) {
    // The sheet has the whole target's size so that its box lines up with the same box in the
    // image when drawn at (0, 0). The clip then keeps only the rounded shape.
    QImage sheet(image.size(), QImage::Format_RGB32);
    PaintParchment(sheet, box, seed, 0.7);
    QPainterPath shape;
    shape.addRoundedRect(box, 6, 6);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A shadow, the sheet, then its rim.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 110));
    // The shadow is drawn before the clip is set, so it can show 1.5 px right and 2 px below the
    // panel.
    p.drawPath(shape.translated(1.5, 2));
    p.setClipPath(shape);
    p.drawImage(0, 0, sheet);
    p.setClipping(false);
    GildStroke(p, shape, 1.4);
    p.restore();
}

// The body every dialog shares: parchment inside a dark frame with gilded lines, a title band
// at the top and the socket of the close glyph.
QImage DialogBody(std::uint32_t seed) {
    // Wood fills the whole 400 × 300, and the parchment is inset by 5 px on each side. The
    // parchment seed is seed + 1, so the two textures don't share one.
    constexpr int W = 400, H = 300;
    QImage image(W, H, QImage::Format_RGB32);
    PaintWood(image, QRectF(0, 0, W, H), seed);
    QImage sheet(W, H, QImage::Format_RGB32);
    PaintParchment(sheet, QRectF(5, 5, W - 10, H - 10), seed + 1, 0.8);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath inner;
    inner.addRoundedRect(QRectF(5, 5, W - 10, H - 10), 5, 5);
    p.setClipPath(inner);
    p.drawImage(0, 0, sheet);
    // The title band: a little darker, closed by a gilded rule.
    p.fillRect(QRectF(5, 5, W - 10, 25), QColor(120, 70, 20, 38));
    p.setClipping(false);
    GildStroke(p, inner, 1.5);
    QPainterPath rule;
    rule.moveTo(12, 30.5);
    rule.lineTo(W - 12, 30.5);
    GildStroke(p, rule, 1.2);
    Diamond(p, QPointF(12, 30.5), 3);
    Diamond(p, QPointF(W - 12, 30.5), 3);
    QPainterPath outer;
    outer.addRect(QRectF(0.5, 0.5, W - 1, H - 1));
    p.setPen(QPen(QColor(18, 10, 4), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outer);
    // The top flourishes start at y 34, just under the title rule. The two flags mirror them
    // horizontally and vertically into the four corners.
    CornerFlourish(p, QPointF(8, 34), 26, false, false);
    CornerFlourish(p, QPointF(W - 8, 34), 26, true, false);
    CornerFlourish(p, QPointF(8, H - 8), 26, false, true);
    CornerFlourish(p, QPointF(W - 8, H - 8), 26, true, true);
    // Socket of the close glyph at (375, 7).
    QPainterPath socket;
    // A 20 × 20 socket from (371.5, 3.5) surrounds the glyph placed at (375, 7).
    socket.addRoundedRect(QRectF(371.5, 3.5, 20, 20), 4, 4);
    p.setPen(QPen(QColor(90, 50, 20, 160), 1));
    p.setBrush(QColor(90, 50, 20, 50));
    p.drawPath(socket);
    return image;
}

// Painted title of a dialog that has no title text of its own.
void DialogTitle(QPainter& p, const QString& chinese, const QString& english) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath c = TextPath(chinese, kCjkFamily, 15, 700, 1);
    // Moves the text so its left edge lands on x 14 and its origin on y 22.
    c.translate(QPointF(14, 22) - QPointF(c.boundingRect().left(), 0));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawPath(c);
    QPainterPath e = TextPath(english, kSerifFamily, 9, 700, 1.5);
    // The English starts 10 px right of the Chinese text's right edge, so it follows the title
    // whatever the title's length.
    e.translate(QPointF(c.boundingRect().right() + 10, 21) - QPointF(e.boundingRect().left(), 0));
    p.setBrush(QColor(130, 80, 40));
    p.drawPath(e);
    p.restore();
}

// A sunken box (behind a list or an edit field).
void Inset(QPainter& p, const QRectF& box, const QColor& fill) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 80, 40), 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, 3, 3);
    p.setPen(QPen(QColor(60, 30, 10, 90), 1));
    p.drawLine(box.topLeft() + QPointF(2, 1.5), box.topRight() + QPointF(-2, 1.5));
    p.restore();
}

// A round emblem of a compass rose in a ring of runes.
void RuneEmblem(QPainter& p, const QPointF& centre, double radius, const QColor& ink) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, 1.6));
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(ink, 0.8));
    p.drawEllipse(centre, radius - 6, radius - 6);
    p.drawEllipse(centre, radius * 0.45, radius * 0.45);
    Random random(91);
    // 24 ticks, one every 15°, each 4 px long and centred 3 px inside the outer ring. Their two
    // ends are jittered sideways by up to 1.5 px each, so they slant like carved marks.
    for (int i = 0; i < 24; ++i) {
        const double a = i * std::numbers::pi / 12;
        const QPointF d(std::cos(a), std::sin(a));
        const QPointF base = centre + d * (radius - 3);
        const QPointF side(-d.y(), d.x());
        p.drawLine(base - d * 2 + side * random.Uniform(-1.5, 1.5), base + d * 2 + side * random.Uniform(-1.5, 1.5));
    }
    QPainterPath rose;
    for (int i = 0; i < 8; ++i) {
        // The points start straight up (−π/2) and go clockwise. Even points reach 0.85 r and odd
        // ones 0.5 r, each standing on a base 0.35 rad to either side at 0.16 r. For r 50 that
        // gives 42.5 px and 25 px points on an 8 px base.
        const double a = i * std::numbers::pi / 4 - std::numbers::pi / 2;
        const double r = i % 2 == 0 ? radius * 0.85 : radius * 0.5;
        const QPointF tip = centre + QPointF(std::cos(a), std::sin(a)) * r;
        const QPointF l = centre + QPointF(std::cos(a - 0.35), std::sin(a - 0.35)) * radius * 0.16;
        const QPointF rr = centre + QPointF(std::cos(a + 0.35), std::sin(a + 0.35)) * radius * 0.16;
        rose.moveTo(centre);
        rose.lineTo(l);
        rose.lineTo(tip);
        rose.lineTo(rr);
        rose.closeSubpath();
    }
    GildFill(p, rose, QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius));
    p.restore();
}

}  // namespace

QImage MainBackground() {
    constexpr int W = 800, H = 600;
    QImage image = Landscape();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    Title(p, QPointF(330, 176));

    // The frame: wood around the news area (17, 29)-(784, 482).
    QImage wood(W, H, QImage::Format_RGB32);
    PaintWood(wood, QRectF(0, 0, W, H), 41);
    QPainterPath frame;
    frame.addRect(QRectF(0, 0, W, H));
    QPainterPath window;
    window.addRoundedRect(QRectF(17, 29, 767, 453), 3, 3);
    p.setClipPath(frame.subtracted(window));
    p.drawImage(0, 0, wood);
    p.setClipping(false);
    GildStroke(p, window, 1.8);
    // Inner shade along the news area's edge.
    for (int i = 0; i < 6; ++i) {
        p.setPen(QPen(QColor(0, 0, 0, 70 - i * 11), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(18.5 + i, 30.5 + i, 764 - 2 * i, 450 - 2 * i));
    }
    QPainterPath border;
    border.addRect(QRectF(2.5, 2.5, W - 5, H - 5));
    GildStroke(p, border, 1.2);
    p.setPen(QPen(QColor(10, 6, 2), 1));
    p.drawRect(QRectF(0.5, 0.5, W - 1, H - 1));

    // Title bar: a parchment cartouche for the window title at (10, 5), a filigree in the
    // middle, sockets for the minimise and close glyphs at (758, 7) and (775, 7).
    ParchmentPanel(image, p, QRectF(6, 4, 176, 21), 51);
    QPainterPath filigree;
    filigree.moveTo(300, 15);
    filigree.cubicTo(340, 8, 360, 22, 392, 15);
    filigree.moveTo(500, 15);
    filigree.cubicTo(460, 8, 440, 22, 408, 15);
    GildStroke(p, filigree, 1.2);
    Diamond(p, QPointF(400, 15), 5);
    Diamond(p, QPointF(296, 15), 2.5);
    Diamond(p, QPointF(504, 15), 2.5);
    QPainterPath sockets;
    // One 38 px socket from x 753.5 covers both glyphs, the minimise glyph at 758 and the close
    // glyph at 775.
    sockets.addRoundedRect(QRectF(753.5, 3.5, 38, 20), 5, 5);
    p.setPen(QPen(QColor(0, 0, 0, 150), 1));
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawPath(sockets);
    GildStroke(p, sockets, 0.8);

    // The console under the news area: gilded rule, the parchment with the buttons, the texts
    // and the links, and the plinth of the start button.
    QPainterPath rule;
    rule.moveTo(6, 483.5);
    rule.lineTo(W - 6, 483.5);
    GildStroke(p, rule, 1.6);
    ParchmentPanel(image, p, QRectF(9, 488, 631, 106), 61);
    p.setPen(QPen(QColor(120, 70, 30, 150), 1));
    // A vertical separator in the panel's upper part, ending just above the divider at y 555.5.
    p.drawLine(QPointF(170.5, 494), QPointF(170.5, 550));
    QPainterPath divider;
    divider.moveTo(22, 555.5);
    divider.lineTo(626, 555.5);
    p.setPen(QPen(QColor(130, 80, 36, 170), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(divider);
    // x 324 is the midpoint of the divider (22 to 626).
    Diamond(p, QPointF(324, 555.5), 3.5);
    CornerFlourish(p, QPointF(12, 491), 16, false, false);
    CornerFlourish(p, QPointF(637, 591), 16, true, true);
    PaintedLink(p, QRectF(30, 560, 120, 24), "官方网站", "OFFICIAL SITE");
    PaintedLink(p, QRectF(160, 563, 40, 18), "论坛", QString());
    p.setPen(QPen(QColor(120, 70, 30, 150), 1));
    // These two lines flank the forum link, whose box spans x 160 to 200.
    p.drawLine(QPointF(155.5, 564), QPointF(155.5, 580));
    p.drawLine(QPointF(205.5, 564), QPointF(205.5, 580));

    QPainterPath plinth;
    // The start button's strip is cut from this area later (142 × 98 at (645, 490)), so the ember
    // and emblem show through around its plaque.
    plinth.addRoundedRect(QRectF(643, 487, 152, 108), 8, 8);
    QRadialGradient ember(QPointF(716, 539), 90);
    ember.setColorAt(0, QColor(150, 50, 20));
    ember.setColorAt(0.55, QColor(70, 20, 12));
    ember.setColorAt(1, QColor(22, 10, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(ember);
    p.drawPath(plinth);
    RuneEmblem(p, QPointF(716, 539), 50, QColor(255, 170, 90, 120));
    GildStroke(p, plinth, 1.4);
    p.end();
    return image;
}

QImage SystemInfoBackground() {
    // Uses the same seed as the service dialog, so both dialogs share the same wood and parchment.
    QImage image = DialogBody(101);
    QPainter p(&image);
    DialogTitle(p, "系统信息", "SYSTEM INFORMATION");
    // Behind the list at (18, 35), 363 x 204.
    Inset(p, QRectF(14.5, 31.5, 370, 211), QColor(248, 240, 220));
    return image;
}

QImage ServiceBackground() {
    QImage image = DialogBody(101);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The choices stand at x 50 on the left; the right half holds the service emblem.
    RuneEmblem(p, QPointF(288, 108), 58, QColor(118, 31, 6, 150));
    const QPainterPath c = Centred(TextPath("客户服务中心", kCjkFamily, 15, 700, 2), QPointF(288, 190));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawPath(c);
    const QPainterPath e = Centred(TextPath("CUSTOMER SERVICE", kSerifFamily, 8.5, 700, 2), QPointF(288, 206));
    p.setBrush(QColor(130, 80, 40));
    p.drawPath(e);
    const QPainterPath phone = Centred(TextPath("000-12345678", kSerifFamily, 12, 700, 1), QPointF(288, 226));
    p.setBrush(kLinkInk);
    p.drawPath(phone);
    return image;
}

QImage HardwareBackground() {
    // main.cpp squashes this picture to 400 × 270 and the dialog stretches it back to 300, so
    // these shapes come back to their painted height.
    QImage image = DialogBody(131);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The trough of the progress bar at (54, 56)-(333, 77): pale, so that the dark caption
    // reads over it.
    QPainterPath trough;
    // The trough reaches x 333.5. The diamonds at 45 and 342 sit about 8.5 px beyond its ends.
    trough.addRoundedRect(QRectF(53.5, 56.5, 280, 20), 9, 9);
    p.setPen(QPen(QColor(110, 66, 28), 1));
    p.setBrush(QColor(236, 222, 190));
    p.drawPath(trough);
    p.setPen(QPen(QColor(80, 40, 10, 80), 1));
    p.drawLine(QPointF(62, 58.5), QPointF(326, 58.5));
    Diamond(p, QPointF(45, 66.5), 4);
    Diamond(p, QPointF(342, 66.5), 4);
    // Behind the edit fields at (140, 95) and (140, 130), 140 x 20.
    Inset(p, QRectF(137.5, 92.5, 145, 25), QColor(120, 80, 40, 40));
    Inset(p, QRectF(137.5, 127.5, 145, 25), QColor(120, 80, 40, 40));
    // Behind the notice at (20, 225)-(380, 275).
    QPainterPath notice;
    notice.addRoundedRect(QRectF(14.5, 219.5, 371, 62), 4, 4);
    p.setPen(QPen(QColor(130, 80, 36, 170), 1));
    p.setBrush(QColor(120, 70, 20, 22));
    p.drawPath(notice);
    return image;
}

QImage StatusIcon() {
    // A gilded gem on the parchment colour of the version lines.
    QImage image(16, 16, QImage::Format_RGB32);
    // The fill colour matches the parchment of the version lines. The icon is written as a JPEG
    // with no alpha, so every pixel needs a colour.
    image.fill(QColor(226, 207, 164));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath gem;
    gem.moveTo(8, 1.5);
    gem.lineTo(14, 8);
    gem.lineTo(8, 14.5);
    gem.lineTo(2, 8);
    gem.closeSubpath();
    GildFill(p, gem, QRectF(2, 1.5, 12, 13));
    QPainterPath core;
    core.moveTo(8, 4.5);
    core.lineTo(11, 8);
    core.lineTo(8, 11.5);
    core.lineTo(5, 8);
    core.closeSubpath();
    // The gradient's centre sits up and to the left of the core's middle (8, 8), so the ruby looks
    // lit from there.
    QRadialGradient ruby(QPointF(7, 6.5), 5);
    ruby.setColorAt(0, QColor(255, 140, 110));
    ruby.setColorAt(1, QColor(130, 16, 10));
    p.setPen(Qt::NoPen);
    p.setBrush(ruby);
    p.drawPath(core);
    return image;
}

}  // namespace art
