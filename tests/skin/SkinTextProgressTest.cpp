// The skinned text, its fonts and formats, and the progress bar's geometry.
#include <QFontInfo>
#include <QtTest>

#include "Pixels.h"
#include "skin/SkinProgress.h"
#include "skin/SkinStatic.h"
#include "skin/SkinText.h"

using namespace skin_test;

namespace {

const QColor kStart(200, 10, 10), kMiddle(10, 200, 10), kEnd(10, 10, 200), kGround(90, 90, 90);

// Extents of the three pieces in the rendered bar, as left, top, right, bottom.
struct Pieces {
    Edges start, middle, end;
};

Pieces Measure(CSkinProgress& bar) {
    const QImage image = Render(bar);
    return {EdgesOf(Extent(image, kStart)), EdgesOf(Extent(image, kMiddle)), EdgesOf(Extent(image, kEnd))};
}

const Edges kNone{0, 0, 0, 0};

}  // namespace

class SkinTextProgressTest : public QObject {
    Q_OBJECT

private slots:
    void hardwareBarFill_data();
    void hardwareBarFill();
    void mainBarFill_data();
    void mainBarFill();
    void positionsOutsideTheRange();
    void backgroundAndNothing();
    void captionOnlyWhenThereIsOne();
    void drawingWithoutPieces();
    void realPiecesLoad();
    void facesMapToCjkFonts();
    void textFormats_data();
    void textFormats();
    void iconMovesTheTextEvenWhenRightAligned();
    void wordBreakStaysInsideItsBox();
};

void SkinTextProgressTest::hardwareBarFill_data() {
    QTest::addColumn<int>("pos");
    QTest::addColumn<Edges>("middle");
    QTest::addColumn<Edges>("end");
    // Client 279 x 21, caps 6 x 20, middle 1 x 20: L = 269, the fill starts at 5.
    QTest::newRow("10 %") << 10 << Edges{5, 1, 26, 21} << kNone;
    QTest::newRow("40 %") << 40 << Edges{5, 1, 107, 21} << kNone;
    QTest::newRow("70 %") << 70 << Edges{5, 1, 188, 21} << kNone;
    QTest::newRow("100 %") << 100 << Edges{5, 1, 269, 21} << Edges{269, 1, 275, 21};
}

void SkinTextProgressTest::hardwareBarFill() {
    QFETCH(int, pos);
    QFETCH(Edges, middle);
    QFETCH(Edges, end);
    CSkinProgress bar;
    bar.resize(279, 21);
    bar.SetBarPieces(CBitmap(Solid(6, 20, kStart)), CBitmap(Solid(1, 20, kMiddle)), CBitmap(Solid(6, 20, kEnd)));
    bar.m_pos = pos;
    const Pieces drawn = Measure(bar);
    // The start cap stands at (-1, 1): its first column falls outside the control.
    QCOMPARE(drawn.start, (Edges{0, 1, 5, 21}));
    // The middle tiles are whole 20-row copies from row 1, although the fill ends at row 20.
    QCOMPARE(drawn.middle, middle);
    QCOMPARE(drawn.end, end);
}

void SkinTextProgressTest::mainBarFill_data() {
    QTest::addColumn<int>("pos");
    QTest::addColumn<Edges>("middle");
    QTest::addColumn<Edges>("end");
    // Inner rectangle (13, 2, 359, 12), caps 4 x 10, middle 1 x 10: L = 341, the fill starts
    // at 16.
    QTest::newRow("50 %") << 50 << Edges{16, 3, 183, 13} << kNone;
    QTest::newRow("99 %") << 99 << Edges{16, 3, 350, 13} << kNone;
    QTest::newRow("100 %") << 100 << Edges{16, 3, 354, 13} << Edges{354, 3, 358, 13};
}

void SkinTextProgressTest::mainBarFill() {
    QFETCH(int, pos);
    QFETCH(Edges, middle);
    QFETCH(Edges, end);
    CSkinProgress bar;
    bar.resize(370, 13);
    bar.m_background = CBitmap(Solid(370, 13, kGround));
    bar.SetBarPieces(CBitmap(Solid(4, 10, kStart)), CBitmap(Solid(1, 10, kMiddle)), CBitmap(Solid(4, 10, kEnd)));
    bar.m_innerRect = RectFromEdges(13, 2, 359, 12);
    bar.m_pos = pos;
    const Pieces drawn = Measure(bar);
    QCOMPARE(drawn.start, (Edges{12, 3, 16, 13}));
    QCOMPARE(drawn.middle, middle);
    QCOMPARE(drawn.end, end);
}

void SkinTextProgressTest::positionsOutsideTheRange() {
    // Values past 100 (and negative ones other than -1, as unsigned numbers) draw the full bar
    // and stop at its end.
    CSkinProgress bar;
    bar.resize(279, 21);
    bar.SetBarPieces(CBitmap(Solid(6, 20, kStart)), CBitmap(Solid(1, 20, kMiddle)), CBitmap(Solid(6, 20, kEnd)));
    for (int pos : {101, 250, -2, -100000}) {
        bar.m_pos = pos;
        const Pieces drawn = Measure(bar);
        QCOMPARE(drawn.middle, (Edges{5, 1, 269, 21}));
        QCOMPARE(drawn.end, (Edges{269, 1, 275, 21}));
    }
}

void SkinTextProgressTest::backgroundAndNothing() {
    CSkinProgress bar;
    bar.resize(370, 13);
    bar.m_background = CBitmap(Solid(100, 13, kGround));
    bar.SetBarPieces(CBitmap(Solid(4, 10, kStart)), CBitmap(Solid(1, 10, kMiddle)), CBitmap(Solid(4, 10, kEnd)));
    bar.m_innerRect = RectFromEdges(13, 2, 359, 12);
    bar.m_caption = QStringLiteral("caption");
    // -1, the initial position: nothing at all, not even the background.
    QCOMPARE(bar.m_pos, -1);
    QCOMPARE(Drawn(Render(bar)), QRect());
    // 0: the background alone, tiled over the whole control.
    bar.m_pos = 0;
    const QImage image = Render(bar);
    QCOMPARE(Extent(image, kGround), QRect(0, 0, 370, 13));
    QCOMPARE(Drawn(image), QRect(0, 0, 370, 13));
    QVERIFY(Extent(image, kStart).isNull());
}

void SkinTextProgressTest::captionOnlyWhenThereIsOne() {
    CSkinProgress bar;
    bar.resize(279, 21);
    bar.SetBarPieces(CBitmap(Solid(6, 20, kStart)), CBitmap(Solid(1, 20, kMiddle)), CBitmap(Solid(6, 20, kEnd)));
    bar.m_pos = 10;
    bar.m_captionColour = QColor(118, 31, 6);
    QVERIFY(bar.m_showCaption);
    const QImage bare = Render(bar);
    bar.m_caption = QStringLiteral("正在生成DX信息");
    const QImage captioned = Render(bar);
    QVERIFY(Extent(bare, bar.m_captionColour).isNull());
    QVERIFY(!Extent(captioned, bar.m_captionColour).isNull());
    QRect text;
    for (int y = 0; y < bare.height(); ++y) {
        for (int x = 0; x < bare.width(); ++x) {
            if (bare.pixel(x, y) != captioned.pixel(x, y)) text |= QRect(x, y, 1, 1);
        }
    }
    // Centred on the bar.
    QVERIFY(std::abs(text.center().x() - 139) <= 3);
    QVERIFY(std::abs(text.center().y() - 10) <= 3);
    bar.m_showCaption = false;
    QCOMPARE(Render(bar), bare);
}

void SkinTextProgressTest::drawingWithoutPieces() {
    CSkinProgress bar;
    bar.resize(279, 21);
    bar.SetBarPieces(CBitmap(), CBitmap(Solid(1, 20, kMiddle)), CBitmap());
    bar.m_pos = 40;
    const QImage image = Render(bar);
    QVERIFY(Extent(image, kMiddle).isNull());
    // The fill rectangle (start width 0): (-1, 1)-(107, 20) in the bar colour, and the
    // rounded end around x = 107.
    const QRect fill = Extent(image, bar.m_barColour);
    QCOMPARE(fill.left(), 0);
    QCOMPARE(fill.top(), 1);
    QVERIFY(fill.right() >= 106 && fill.right() <= 115);
    QCOMPARE(image.pixelColor(60, 10).rgb(), bar.m_barColour.rgb());
    QCOMPARE(image.pixelColor(60, 0).rgb(), kUntouched.rgb());
    QCOMPARE(image.pixelColor(200, 10).rgb(), kUntouched.rgb());
}

void SkinTextProgressTest::realPiecesLoad() {
    CSkinProgress main;
    main.SetBarBitmaps(196, 197, 195);
    QCOMPARE(main.StartCap().Width(), 4);
    QCOMPARE(main.EndCap().Width(), 4);
    CSkinProgress check;
    check.SetBarBitmaps(190, 191, 192);
    QCOMPARE(check.Middle().Height(), 20);
    // A piece that cannot be loaded leaves a hole that the drawing without pieces covers.
    CSkinProgress broken;
    broken.SetBarBitmaps(190, 9999, 192);
    QVERIFY(!broken.Middle());
    broken.resize(279, 21);
    broken.m_pos = 50;
    QCOMPARE(Render(broken).pixelColor(60, 10).rgb(), broken.m_barColour.rgb());
}

void SkinTextProgressTest::facesMapToCjkFonts() {
    for (const char* face : {"MS Shell Dlg", "宋体", "黑体", "Arial"}) {
        const QFont font = SkinFont(QString::fromUtf8(face), 9);
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("WenQuanYi Micro Hei"));
        QCOMPARE(font.pixelSize(), 12);
        QVERIFY(QFontMetrics(font).inFont(QChar(0x4F20)));  // 传
    }
    QCOMPARE(SkinFont("MS Shell Dlg", 11).pixelSize(), 15);
    const QFont caption = SkinFontByCellHeight("黑体", 15);
    QVERIFY(std::abs(QFontMetrics(caption).height() - 15) <= 1);
}

void SkinTextProgressTest::textFormats_data() {
    QTest::addColumn<unsigned>("format");
    QTest::addColumn<bool>("alignRight");
    QTest::addColumn<int>("centreX");  // where the ink's centre falls: -1 left, 0 middle, 1 right
    QTest::newRow("default, left") << 0u << false << -1;
    QTest::newRow("default, right") << 0u << true << 1;
    QTest::newRow("36") << 36u << true << -1;  // explicit flags win over the alignment flag
    QTest::newRow("37") << 37u << false << 0;
    QTest::newRow("38") << 38u << false << 1;
}

void SkinTextProgressTest::textFormats() {
    QFETCH(unsigned, format);
    QFETCH(bool, alignRight);
    QFETCH(int, centreX);
    CSkinStatic text;
    text.resize(300, 20);
    text.SetText(QStringLiteral("当前版本 1.2.3"), QColor(118, 31, 6), alignRight);
    text.m_drawFormat = format;
    const QRect ink = Drawn(Render(text));
    QVERIFY(!ink.isNull());
    // Vertically centred in the rectangle below its first row.
    QVERIFY(std::abs(ink.center().y() - 10) <= 2);
    const int third = 300 / 3;
    QCOMPARE(ink.center().x() / third - 1, centreX);
    if (centreX < 0) QVERIFY(ink.left() >= 2 && ink.left() <= 4);
    if (centreX > 0) QVERIFY(ink.right() >= 296);
}

void SkinTextProgressTest::iconMovesTheTextEvenWhenRightAligned() {
    CSkinStatic text;
    text.resize(120, 20);
    // Far too long for the box: right-aligned, it is cut at the text rectangle's left edge.
    text.SetText(QStringLiteral("可升级为 1.2.4 可升级为 1.2.4 可升级为 1.2.4"), QColor(118, 31, 6), true);
    QImage image = Render(text);
    QCOMPARE(Drawn(image).left(), 2);
    text.LoadIconPicture();
    QCOMPARE(text.m_pictureWidth, 16);
    QCOMPARE(text.m_pictureHeight, 16);
    image = Render(text);
    // The icon covers 16 x 17 at the top-left; the text starts at 16 + 2.
    QCOMPARE(EdgesOf(Drawn(image.copy(0, 0, 16, 20))), (Edges{0, 0, 16, 17}));
    QCOMPARE(Drawn(image.copy(16, 0, 2, 20)), QRect());
    QVERIFY(!Drawn(image.copy(18, 0, 4, 20)).isNull());
    // No text: the icon alone.
    text.m_text.clear();
    QCOMPARE(Drawn(Render(text)), QRect(0, 0, 16, 17));
}

void SkinTextProgressTest::wordBreakStaysInsideItsBox() {
    CSkinStatic notice;
    notice.resize(360, 50);
    notice.m_drawFormat = kTextWordBreak | kTextWordEllipsis;
    notice.SetText(QStringLiteral("We only collect your hardware and software configuration information with the relevant "
                                  "information needed to solve asked, after a successful upload, you can call "
                                  "000-12345678 and we will try to help you solve problems."),
                   QColor(118, 31, 6), false);
    const QImage image = Render(notice);
    const QRect ink = Drawn(image);
    QVERIFY(ink.left() >= 2);
    QVERIFY(ink.bottom() < 50);
    // More than one line, top-left: ink near the top and in the lower half.
    QVERIFY(ink.top() <= 6);
    QVERIFY(ink.bottom() > 30);
    QVERIFY(ink.right() > 300);
}

QTEST_MAIN(SkinTextProgressTest)
#include "SkinTextProgressTest.moc"
