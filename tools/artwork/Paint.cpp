/*
 * Supplies the colour arithmetic, seeded noise, textures and gilded trim that the artwork is
 * painted with. Noise hashes integer lattice points into [0, 1] from its seed; At smoothly
 * interpolates between them, and Fractal sums several scaled copies. The parchment and wood
 * painters evaluate this noise per pixel, and BrushStrokes samples a copy of the image. The
 * gilding, ornament and emboss helpers wrap their drawing in save and restore, so the caller's
 * painter state survives. No state is shared between calls, so equal seeds give equal pictures.
 */
#include "Paint.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace art {

namespace {

// The curve 3t² − 2t³ has zero slope at 0 and 1, so the noise has no creases along lattice lines.
// For example, t = 0.25 gives 0.15625.
double SmoothStep(double t) { return t * t * (3 - 2 * t); }

// The value is rounded to nearest, then clamped: 255.6 becomes 255 and −3 becomes 0.
int Clamp255(double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); }

}  // namespace

// The multiply-add wraps in unsigned 32-bit arithmetic. Seeds one apart, like the two fields in
// PaintParchment, start from widely separated values.
Noise::Noise(std::uint32_t seed) : m_seed(seed * 2654435761u + 0x9E3779B9u) {}

// Casting negative coordinates to unsigned wraps them, which is well defined. Keeping the low 24
// bits and dividing by 0xFFFFFF gives a value from 0 to 1 inclusive.
double Noise::Lattice(int x, int y) const {
    std::uint32_t h = m_seed ^ (static_cast<std::uint32_t>(x) * 374761393u) ^ (static_cast<std::uint32_t>(y) * 668265263u);
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFFFF) / static_cast<double>(0xFFFFFF);
}

// Using floor rather than truncation makes x = −0.5 use cells −1 and 0. The result is a convex
// blend of four lattice values, so it stays within [0, 1].
double Noise::At(double x, double y) const {
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const double tx = SmoothStep(x - fx), ty = SmoothStep(y - fy);
    const double a = Lattice(ix, iy), b = Lattice(ix + 1, iy);
    const double c = Lattice(ix, iy + 1), d = Lattice(ix + 1, iy + 1);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Each octave doubles the frequency by 2.03 and scales the amplitude by falloff. An offset that
// depends on i keeps octaves from sharing an origin, and dividing by the total keeps the sum in
// [0, 1]. Three octaves at 0.5 weigh 1, 0.5 and 0.25, for a total of 1.75.
double Noise::Fractal(double x, double y, int octaves, double falloff) const {
    double sum = 0, amplitude = 1, total = 0, frequency = 1;
    for (int i = 0; i < octaves; ++i) {
        sum += At(x * frequency + i * 17.3, y * frequency - i * 9.1) * amplitude;
        total += amplitude;
        amplitude *= falloff;
        frequency *= 2.03;
    }
    return sum / total;
}

// Alpha is interpolated along with the colour channels, and t outside [0, 1] is clamped. With t =
// 0.25, a channel running from 0 to 200 gives 50.
QColor Mix(const QColor& a, const QColor& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return QColor(Clamp255(a.red() + (b.red() - a.red()) * t), Clamp255(a.green() + (b.green() - a.green()) * t),
                  Clamp255(a.blue() + (b.blue() - a.blue()) * t), Clamp255(a.alpha() + (b.alpha() - a.alpha()) * t));
}

// Factors up to 1 scale RGB and keep alpha, so 0.5 halves each channel. Above 1, the colour mixes
// toward white by factor − 1: 1.5 is halfway to white, and 2 or more is white.
QColor Shade(const QColor& c, double factor) {
    if (factor <= 1) return QColor(Clamp255(c.red() * factor), Clamp255(c.green() * factor), Clamp255(c.blue() * factor), c.alpha());
    const double t = factor - 1;
    return Mix(c, QColor(255, 255, 255, c.alpha()), t);
}

QColor Grey(const QColor& c) {
    // The weights sum to 1, so white stays 255 and black stays 0.
    const int l = Clamp255(0.3 * c.red() + 0.55 * c.green() + 0.15 * c.blue());
    return QColor(l, l, l, c.alpha());
}

void PaintParchment(QImage& image, const QRectF& area, std::uint32_t seed, double edgeBurn) {
    const Noise noise(seed), stains(seed + 1);
    const QColor light(240, 226, 190), dark(205, 178, 128), burn(120, 72, 30);
    // The area is rounded out to whole pixels and clipped to the image. Pixels outside the image
    // are never written, and an empty overlap skips the loops.
    const QRect box = area.toAlignedRect().intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const double grain = noise.Fractal(x / 3.0, y / 3.0, 3);
            const double cloud = stains.Fractal(x / 60.0, y / 60.0, 4);
            QColor c = Mix(light, dark, 0.25 + 0.55 * cloud + 0.25 * (grain - 0.5));
            // Edges darken toward a burnt rim.
            const double dx = std::min(x - area.left(), area.right() - x);
            const double dy = std::min(y - area.top(), area.bottom() - y);
            const double edge = std::min(dx, dy) + 6 * (noise.At(x / 7.0, y / 7.0) - 0.5);
            if (edge < 14 * edgeBurn) c = Mix(c, burn, std::pow(1 - std::max(edge, 0.0) / (14 * edgeBurn), 2) * 0.8);
            image.setPixelColor(x, y, c);
        }
    }
}

void PaintWood(QImage& image, const QRectF& area, std::uint32_t seed) {
    const Noise noise(seed);
    const QColor dark(30, 16, 8), mid(66, 38, 18), light(96, 58, 28);
    const QRect box = area.toAlignedRect().intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            // Rings are sine bands along y, bent by up to 9 radians of noise. Grain sampled at
            // x/40 and y/1.5 stretches into horizontal streaks. Crests above 0.93 lighten by at
            // most (1 − 0.93) × 6 = 0.42.
            const double warp = noise.Fractal(x / 90.0, y / 14.0, 3) * 9;
            const double rings = 0.5 + 0.5 * std::sin(y / 2.6 + warp);
            const double grain = noise.Fractal(x / 40.0, y / 1.5, 2);
            QColor c = Mix(dark, mid, 0.35 + 0.45 * rings * grain + 0.2 * grain);
            if (rings > 0.93) c = Mix(c, light, (rings - 0.93) * 6);
            image.setPixelColor(x, y, c);
        }
    }
}

void BrushStrokes(QImage& image, int strokes, double length, double width, double opacity, std::uint32_t seed) {
    // Strokes take their colours from this copy, so later strokes never pick up paint left by
    // earlier ones.
    const QImage source = image.copy();
    Random random(seed);
    const Noise flow(seed + 7);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < strokes; ++i) {
        const double x = random.Uniform(0, source.width() - 1), y = random.Uniform(0, source.height() - 1);
        QColor c = source.pixelColor(static_cast<int>(x), static_cast<int>(y));
        c.setAlphaF(opacity);
        // The fractal's [0, 1] range maps to about ±1.2 radians. Slowly varying noise makes nearby
        // strokes run roughly parallel.
        const double angle = (flow.Fractal(x / 120.0, y / 120.0, 2) - 0.5) * 2.4;
        const double l = length * random.Uniform(0.6, 1.3);
        // `d` is half the stroke vector, so each line is centred on the pixel it took its colour
        // from.
        const QPointF d(std::cos(angle) * l / 2, std::sin(angle) * l / 2);
        p.setPen(QPen(c, width * random.Uniform(0.7, 1.3), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x, y) - d, QPointF(x, y) + d);
    }
}

void GildStroke(QPainter& p, const QPainterPath& path, double width) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(40, 22, 6), width + 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(QColor(150, 104, 38), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(QColor(246, 222, 148), std::max(0.6, width * 0.4), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.translate(-width * 0.18, -width * 0.18);
    p.drawPath(path);
    p.restore();
}

void GildFill(QPainter& p, const QPainterPath& shape, const QRectF& lightBox) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient follows lightBox, not the shape, so shapes given the same box share one
    // lighting. The jump between stops 0.45 and 0.55 makes the bright band.
    QLinearGradient gold(lightBox.topLeft(), lightBox.bottomLeft());
    gold.setColorAt(0, QColor(255, 238, 170));
    gold.setColorAt(0.45, QColor(214, 168, 74));
    gold.setColorAt(0.55, QColor(168, 118, 40));
    gold.setColorAt(1, QColor(96, 60, 18));
    p.setPen(QPen(QColor(46, 24, 6), 1));
    p.setBrush(gold);
    p.drawPath(shape);
    p.restore();
}

void CornerFlourish(QPainter& p, const QPointF& corner, double size, bool flipX, bool flipY) {
    p.save();
    // The painter is translated to the corner and mirrored by scale. The curls, drawn in the
    // positive quadrant, then point into the box from whichever corner is chosen.
    p.translate(corner);
    p.scale(flipX ? -1 : 1, flipY ? -1 : 1);
    const double s = size;
    QPainterPath curls;
    curls.moveTo(0, s * 0.95);
    curls.cubicTo(0, s * 0.35, s * 0.05, s * 0.05, s * 0.95, 0);
    curls.moveTo(s * 0.16, s * 0.72);
    curls.cubicTo(s * 0.18, s * 0.4, s * 0.4, s * 0.18, s * 0.72, s * 0.16);
    curls.moveTo(s * 0.3, s * 0.3);
    curls.cubicTo(s * 0.55, s * 0.5, s * 0.5, s * 0.72, s * 0.3, s * 0.62);
    curls.moveTo(s * 0.3, s * 0.3);
    curls.cubicTo(s * 0.5, s * 0.55, s * 0.72, s * 0.5, s * 0.62, s * 0.3);
    GildStroke(p, curls, std::max(1.0, s / 14));
    Diamond(p, QPointF(s * 0.2, s * 0.2), s * 0.11);
    p.restore();
}

void Diamond(QPainter& p, const QPointF& c, double r) {
    QPainterPath d;
    d.moveTo(c.x(), c.y() - r);
    d.lineTo(c.x() + r, c.y());
    d.lineTo(c.x(), c.y() + r);
    d.lineTo(c.x() - r, c.y());
    d.closeSubpath();
    // The light box is the diamond's own bounding square, so the full gradient spans it.
    GildFill(p, d, QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
}

QPainterPath TextPath(const QString& text, const QString& family, double pixelSize, int weight, double letterSpacing) {
    QFont font(family);
    // The pixel size is rounded to an integer of at least 1. The text sits on a baseline at y = 0,
    // so most of the path lies above zero, which is why callers use Centred.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    if (letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    QPainterPath path;
    path.addText(0, 0, font, text);
    return path;
}

QPainterPath Centred(const QPainterPath& path, const QPointF& centre) {
    // The path moves by the difference between the target point and its bounding-box centre.
    return path.translated(centre - path.boundingRect().center());
}

// The shadow is drawn first, with a pen widened by the shadow amount. The outline is stroked at
// twice outlineWidth so half of it shows outside the glyphs, and the fill then covers the inner
// half. The stops at 0.5 and 0.52 make a sharp mid-height step. A zero shadow or outline skips
// that pass.
void EmbossedText(QPainter& p, const QPainterPath& path, const QColor& top, const QColor& bottom,
                  const QColor& outline, double outlineWidth, double shadow) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (shadow > 0) {
        QColor s(0, 0, 0, 120);
        p.setPen(QPen(s, outlineWidth + shadow, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(s);
        p.drawPath(path.translated(shadow * 0.6, shadow));
    }
    if (outlineWidth > 0) {
        p.setPen(QPen(outline, outlineWidth * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(outline);
        p.drawPath(path);
    }
    const QRectF box = path.boundingRect();
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(0.5, Mix(top, bottom, 0.35));
    fill.setColorAt(0.52, Mix(top, bottom, 0.7));
    fill.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(path);
    p.restore();
}

}  // namespace art
