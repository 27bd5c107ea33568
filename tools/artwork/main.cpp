// vlds-artwork: paints the launcher's artwork and writes it, with its resource file, into a
// folder (the repository's res/ folder):
//
//     vlds-artwork res
//
// writes IMAGE/<id>.jpg (pictures), BITMAP/<id>.bmp (24-bit bitmaps), ICON/<id>.png (window
// icons) and artwork.qrc. The build does not run it; what it writes is committed.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTextStream>
#include <cstdio>
#include <functional>
#include <map>

#include "Artwork.h"
#include "Paint.h"

namespace {

using art::ButtonArt;
using art::Finish;

// Where each button first stands: the window picture beneath it and its place there. The
// strip is painted over those pixels, so that its rounded plaque blends into them.
struct StripPlacement {
    // Bitmap id the strip is saved under.
    int id;
    ButtonArt art;
    // Id of the picture in the pictures map the button stands on.
    int picture;
    // Top-left corner of the button within that picture.
    QPoint at;
};

QString Path(const QString& folder, const QString& kind, int id, const char* suffix) {
    // For example Path("res", "IMAGE", 175, "jpg") gives "res/IMAGE/175.jpg".
    return QStringLiteral("%1/%2/%3.%4").arg(folder, kind).arg(id).arg(QLatin1String(suffix));
}

bool Save(const QImage& image, const QString& path, const char* format, int quality = -1) {
    // A failure is reported and returned, not fatal. Callers write Save(…) && ok so the save
    // always runs before ok is tested, and every file is tried.
    if (image.save(path, format, quality)) return true;
    std::fprintf(stderr, "vlds-artwork: cannot write %s\n", qPrintable(path));
    return false;
}

// Bitmaps never hold the key colour: a pixel that came out magenta is nudged off it.
QImage WithoutKeyColour(QImage image) {
    // Converts to 24-bit RGB for the BMP. Only exact (255, 0, 255) is moved, to (254, 0, 255), and
    // every other colour is kept.
    image = image.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == QColor(255, 0, 255)) image.setPixelColor(x, y, QColor(254, 0, 255));
        }
    }
    return image;
}

QImage Icon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    QPainterPath shield;
    shield.moveTo(s * 0.5, s * 0.04);
    shield.lineTo(s * 0.92, s * 0.2);
    shield.cubicTo(s * 0.92, s * 0.62, s * 0.74, s * 0.84, s * 0.5, s * 0.97);
    shield.cubicTo(s * 0.26, s * 0.84, s * 0.08, s * 0.62, s * 0.08, s * 0.2);
    shield.closeSubpath();
    art::GildFill(p, shield, QRectF(0, 0, s, s));
    // The same shield, scaled to 76% about its centre, leaves a gilded rim about 12% of the width
    // wide.
    QPainterPath inner = QTransform().translate(s * 0.5, s * 0.5).scale(0.76, 0.76).translate(-s * 0.5, -s * 0.5).map(shield);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(140, 28, 16));
    p.drawPath(inner);
    const QPainterPath v = art::Centred(art::TextPath("瓦", art::kCjkFamily, s * 0.5, 700), QPointF(s * 0.5, s * 0.48));
    p.setBrush(QColor(255, 226, 150));
    p.drawPath(v);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    // Unless the caller chose a platform, Qt runs offscreen, so the tool needs no display. The
    // setting must happen before the application object is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Exit codes: 2 for wrong usage, 1 when a folder or the qrc can't be written or any file
    // failed, 0 otherwise.
    if (argc != 2) {
        std::fprintf(stderr, "usage: vlds-artwork OUTPUT-FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (const char* kind : {"IMAGE", "BITMAP", "ICON"}) {
        if (!QDir().mkpath(out + "/" + kind)) {
            std::fprintf(stderr, "vlds-artwork: cannot create %s/%s\n", argv[1], kind);
            return 1;
        }
    }
    bool ok = true;

    // Pictures, kept as the windows will see them after decoding: the strips are painted over
    // those pixels.
    const std::map<int, std::function<QImage()>> pictures = {
        {175, art::MainBackground}, {176, art::SystemInfoBackground}, {181, art::ServiceBackground},
        {193, [] { return art::HardwareBackground().scaled(400, 270, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); }},
        {177, art::StatusIcon}};
    // Each picture is read back from its saved JPEG, so strips are cut from the same compressed
    // pixels the windows will show.
    std::map<int, QImage> shown;
    for (const auto& [id, paint] : pictures) {
        const QString path = Path(out, "IMAGE", id, "jpg");
        // The 16 × 16 status icon gets quality 98, where JPEG artefacts would show most. Every
        // other picture gets 92.
        ok = Save(paint(), path, "JPG", id == 177 ? 98 : 92) && ok;
        QImage decoded(path);
        // The hardware-check dialog stretches its 400 x 270 picture to 400 x 300.
        if (id == 193) decoded = decoded.scaled(400, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        shown[id] = decoded;
    }

    const StripPlacement strips[] = {
        {145, {{102, 59}, 4, "升级版本", "UPGRADE", Finish::Jade, 17, 8}, 175, {537, 489}},
        {146, {{69, 26}, 4, "账号绑定", "ACCOUNT", Finish::Bronze, 11.5, 6}, 175, {95, 493}},
        {147, {{142, 98}, 4, "开始游戏", "START GAME", Finish::Crimson, 27, 11}, 175, {645, 490}},
        {149, {{76, 33}, 4, "复制", "COPY", Finish::Bronze, 13, 7}, 176, {12, 253}},
        {150, {{69, 26}, 4, "客服支持", "SUPPORT", Finish::Bronze, 11.5, 6}, 175, {23, 521}},
        {152, {{69, 26}, 4, "选项", "OPTIONS", Finish::Bronze, 11.5, 6}, 175, {23, 493}},
        {154, {{76, 33}, 4, "确定", "OK", Finish::Crimson, 13, 7}, 176, {312, 253}},
        {183, {{130, 30}, 3, "系统信息", "SYSTEM INFO", Finish::Bronze, 13, 7}, 181, {50, 86}},
        {184, {{130, 30}, 3, "硬件检测", "HARDWARE CHECK", Finish::Bronze, 13, 7}, 181, {50, 122}},
        {185, {{130, 30}, 3, "客服中心", "SERVICE CENTRE", Finish::Bronze, 13, 7}, 181, {50, 50}},
        {186, {{69, 26}, 4, "扩展内容", "DLC", Finish::Bronze, 11.5, 6}, 175, {95, 521}},
        {188, {{76, 34}, 3, "检测上传", "CHECK & UPLOAD", Finish::Crimson, 13, 6}, 193, {120, 170}},
        {189, {{76, 34}, 3, "关闭", "CLOSE", Finish::Bronze, 13, 7}, 193, {210, 170}},
    };
    std::map<int, QImage> bitmaps;
    for (const StripPlacement& s : strips) {
        // The copy is the patch of the decoded picture under the button, the size of its frame.
        // ButtonStrip paints over it.
        bitmaps[s.id] = art::ButtonStrip(s.art, shown[s.picture].copy(QRect(s.at, s.art.frame)));
    }
    bitmaps[148] = art::GlyphStrip(art::Glyph::Close);
    bitmaps[151] = art::GlyphStrip(art::Glyph::Minimise);
    bitmaps[190] = art::CheckBarStart();
    bitmaps[191] = art::CheckBarMiddle();
    bitmaps[192] = art::CheckBarEnd();
    bitmaps[194] = art::MainBarBackground();
    bitmaps[195] = art::MainBarEnd();
    bitmaps[196] = art::MainBarStart();
    bitmaps[197] = art::MainBarMiddle();
    // The map holds ascending ids, so the bitmaps are written, and later listed, in id order.
    for (const auto& [id, image] : bitmaps) ok = Save(WithoutKeyColour(image), Path(out, "BITMAP", id, "bmp"), "BMP") && ok;

    ok = Save(Icon(32), Path(out, "ICON", 173, "png"), "PNG") && ok;
    ok = Save(Icon(16), Path(out, "ICON", 174, "png"), "PNG") && ok;

    QFile qrc(out + "/artwork.qrc");
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "vlds-artwork: cannot write %s/artwork.qrc\n", argv[1]);
        return 1;
    }
    QTextStream qrcText(&qrc);
    qrcText << "<!-- Written by tools/artwork. -->\n<RCC>\n  <qresource prefix=\"/\">\n";
    // The qrc is written even when some images failed to save. The exit code then reports the
    // failure.
    for (const auto& entry : pictures) qrcText << "    <file>IMAGE/" << entry.first << ".jpg</file>\n";
    for (const auto& entry : bitmaps) qrcText << "    <file>BITMAP/" << entry.first << ".bmp</file>\n";
    qrcText << "    <file>ICON/173.png</file>\n    <file>ICON/174.png</file>\n  </qresource>\n</RCC>\n";
    return ok ? 0 : 1;
}
