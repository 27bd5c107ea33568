/*
 * Builds a page that needs no network: the window's background JPEG, read from the Qt resources,
 * embedded as a base64 data URL, with one escaped line of text over it.
 */
#include "launcher/OfflineNews.h"

#include <QFile>

#include "launcher/Product.h"

namespace {

constexpr char kArtwork[] = ":/IMAGE/175.jpg";  // the window's background picture

}  // namespace

QString OfflineNewsPage(QPoint offset) {
    QFile artwork(QString::fromLatin1(kArtwork));
    const QByteArray jpeg = artwork.open(QIODevice::ReadOnly) ? artwork.readAll() : QByteArray();
    const QString line = QString::fromUtf8(UiText("无法加载新闻", "The news could not be loaded")).toHtmlEscaped();
    // The picture is placed at the negated offset, so an area at (20, 150) draws it at -20px
    // -150px and its pixels match the window's. An unreadable resource leaves the data URL empty.
    return QStringLiteral(
               "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>"
               "html,body{margin:0;width:100%;height:100%;overflow:hidden}"
               "body{background:url(data:image/jpeg;base64,%1) %2px %3px no-repeat}"
               // Below the title of the artwork, light on its dark landscape.
               "p{position:absolute;left:0;right:0;top:72%;margin:0;text-align:center;"
               "color:#f4e6c8;text-shadow:0 0 3px #000,0 0 6px #000;font:bold 16px sans-serif}"
               "</style></head><body><p>%4</p></body></html>")
        .arg(QString::fromLatin1(jpeg.toBase64()), QString::number(-offset.x()), QString::number(-offset.y()), line);
}
