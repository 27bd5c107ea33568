// Painting toolkit of the artwork generator: noise, textures, a brush-stroke filter, gilded
// trim and lettering. Everything is seeded, so the same build paints the same pictures.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <random>

class QPainter;

namespace art {

// Deterministic random numbers.
class Random {
public:
    explicit Random(std::uint32_t seed) : m_engine(seed) {}
    double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(m_engine); }
    int Range(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_engine); }

private:
    std::mt19937 m_engine;
};

// Smooth value noise in [0, 1], and its fractal sum.
class Noise {
public:
    explicit Noise(std::uint32_t seed);
    double At(double x, double y) const;
    double Fractal(double x, double y, int octaves, double falloff = 0.5) const;

private:
    double Lattice(int x, int y) const;
    std::uint32_t m_seed;
};

QColor Mix(const QColor& a, const QColor& b, double t);
QColor Shade(const QColor& c, double factor);  // factor < 1 darkens, > 1 lightens
QColor Grey(const QColor& c);                   // luminance kept, colour removed

// Textures filling a whole image.
void PaintParchment(QImage& image, const QRectF& area, std::uint32_t seed, double edgeBurn = 1.0);
void PaintWood(QImage& image, const QRectF& area, std::uint32_t seed);

// Re-paints the image with short strokes of its own colours, following a flow field, so that
// it looks painted rather than rendered.
void BrushStrokes(QImage& image, int strokes, double length, double width, double opacity, std::uint32_t seed);

// A band of gold with a bevel, along a path (stroked) or filling a shape.
void GildStroke(QPainter& p, const QPainterPath& path, double width);
void GildFill(QPainter& p, const QPainterPath& shape, const QRectF& lightBox);
// A decorative scroll ornament in a corner box; `flipX`/`flipY` mirror it.
void CornerFlourish(QPainter& p, const QPointF& corner, double size, bool flipX, bool flipY);
// A small gilded diamond.
void Diamond(QPainter& p, const QPointF& centre, double radius);

// Lettering. `family` is a font family, `pixelSize` its em size.
QPainterPath TextPath(const QString& text, const QString& family, double pixelSize, int weight,
                      double letterSpacing = 0);
// Centres a path on a point.
QPainterPath Centred(const QPainterPath& path, const QPointF& centre);
// Text with a dark outline, a drop shadow and a vertical gradient fill (top, bottom colours).
void EmbossedText(QPainter& p, const QPainterPath& path, const QColor& top, const QColor& bottom,
                  const QColor& outline, double outlineWidth, double shadow);

constexpr const char* kCjkFamily = "WenQuanYi Micro Hei";
constexpr const char* kSerifFamily = "DejaVu Serif";

}  // namespace art
