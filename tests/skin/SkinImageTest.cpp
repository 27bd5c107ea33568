// The artwork in the resources and the picture and bitmap drawing helpers.
#include <QtTest>

#include "Pixels.h"
#include "skin/SkinImage.h"

using namespace skin_test;

// Each slot ending in _data fills a table, and QtTest then runs the slot of the same name without
// that suffix once per row, reading the row's values with QFETCH.
class SkinImageTest : public QObject {
    Q_OBJECT

private slots:
    void picturesHaveTheirTableSizes_data();
    void picturesHaveTheirTableSizes();
    void bitmapsHaveTheirTableSizes_data();
    void bitmapsHaveTheirTableSizes();
    void missingResourcesAreNoneAndDrawNothing();
    void himetricRuleGivesPixelsBack();
    void pictureAtSizeIsOneRowTaller();
    void hardwarePictureIsStretchedInHeightOnly();
    void keyColourIsNeverDrawn();
    void tilingCoversWholeTiles_data();
    void tilingCoversWholeTiles();
};

void SkinImageTest::picturesHaveTheirTableSizes_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QSize>("size");
    QTest::newRow("main window") << 175 << QSize(800, 600);
    QTest::newRow("system information") << 176 << QSize(400, 300);
    QTest::newRow("icon") << 177 << QSize(16, 16);
    QTest::newRow("customer service") << 181 << QSize(400, 300);
    QTest::newRow("hardware check") << 193 << QSize(400, 270);
}

void SkinImageTest::picturesHaveTheirTableSizes() {
    QFETCH(int, id);
    QFETCH(QSize, size);
    // The same size is checked two ways: through the image's pixel size, and through the picture's
    // Width and Height converted by HimetricToPixels.
    const CPicture picture = LoadImageResource(id);
    QVERIFY(picture);
    QCOMPARE(picture.Image().size(), size);
    // Whoever sizes things from the extent gets the same pixels.
    QCOMPARE(HimetricToPixels(picture.Width()), size.width());
    QCOMPARE(HimetricToPixels(picture.Height()), size.height());
}

void SkinImageTest::bitmapsHaveTheirTableSizes_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QSize>("size");
    const struct {
        int id, width, height;
    } table[] = {{145, 102, 236}, {146, 69, 104}, {147, 142, 392}, {148, 12, 48},  {149, 76, 132}, {150, 69, 104},
                 {151, 12, 48},   {152, 69, 104}, {154, 76, 132},  {183, 130, 90}, {184, 130, 90}, {185, 130, 90},
                 {186, 69, 104},  {188, 76, 102}, {189, 76, 102},  {190, 6, 20},   {191, 1, 20},   {192, 6, 20},
                 {194, 370, 13},  {195, 4, 10},   {196, 4, 10},    {197, 1, 10}};
    // Each row is named after its resource id, so a failing row reports the id that failed.
    for (const auto& row : table) QTest::addRow("%d", row.id) << row.id << QSize(row.width, row.height);
}

void SkinImageTest::bitmapsHaveTheirTableSizes() {
    QFETCH(int, id);
    QFETCH(QSize, size);
    const CBitmap bitmap = LoadBitmapResource(id);
    QVERIFY(bitmap);
    QCOMPARE(QSize(bitmap.Width(), bitmap.Height()), size);
    // The shipped bitmaps hold no key colour, so each is drawn fully opaque.
    QImage canvas = Canvas(size);
    QPainter dc(&canvas);
    DrawBitmapKeyed(dc, bitmap, 0, 0);
    dc.end();
    // The canvas is exactly the bitmap's size, so an empty extent for kUntouched means the bitmap
    // covered every pixel.
    QCOMPARE(Extent(canvas, kUntouched), QRect());
}

void SkinImageTest::missingResourcesAreNoneAndDrawNothing() {
    const CPicture picture = LoadImageResource(9999);
    const CBitmap bitmap = LoadBitmapResource(9999);
    QVERIFY(!picture);
    QVERIFY(!bitmap);
    // A bitmap id is no picture id, and the other way round.
    QVERIFY(!LoadImageResource(145));
    QVERIFY(!LoadBitmapResource(175));
    QImage canvas = Canvas({40, 40});
    QPainter dc(&canvas);
    // Every draw call below gets a null picture or bitmap and must return without painting
    // anything.
    DrawPicture(dc, picture, 0, 0, 40, 40);
    DrawPictureAtSize(dc, picture, 0, 0);
    DrawBitmapKeyed(dc, bitmap, 0, 0);
    TileBitmapKeyed(dc, bitmap, 0, 0, 40, 40);
    dc.end();
    QCOMPARE(Drawn(canvas), QRect());
}

void SkinImageTest::himetricRuleGivesPixelsBack() {
    // The check on himetric - 1 makes PixelsToHimetric give the smallest himetric value that still
    // converts back to the same pixel count. For example, one unit less than PixelsToHimetric(16)
    // must give 15.
    for (int pixels = 0; pixels <= 2000; ++pixels) {
        const long himetric = PixelsToHimetric(pixels);
        QCOMPARE(HimetricToPixels(himetric), pixels);
        if (pixels > 0) QCOMPARE(HimetricToPixels(himetric - 1), pixels - 1);
    }
    // A picture built from a 16 x 16 image must report its width in himetric units, not in pixels.
    QCOMPARE(CPicture(Solid(16, 16, Qt::red)).Width(), PixelsToHimetric(16));
}

void SkinImageTest::pictureAtSizeIsOneRowTaller() {
    const CPicture icon = LoadImageResource(177);
    QVERIFY(icon);
    QImage canvas = Canvas({30, 30});
    QPainter dc(&canvas);
    DrawPictureAtSize(dc, icon, 5, 7);
    dc.end();
    // The 16 x 16 icon drawn at (5, 7) is expected to cover 16 columns and 17 rows.
    QCOMPARE(Drawn(canvas), QRect(5, 7, 16, 17));
}

void SkinImageTest::hardwarePictureIsStretchedInHeightOnly() {
    // A 400 x 270 picture of horizontal bands, drawn as the hardware-check dialog draws 193.
    QImage bands(400, 270, QImage::Format_RGB32);
    for (int y = 0; y < 270; ++y) {
        // Rows 0 to 134 are red and rows 135 to 269 are blue.
        for (int x = 0; x < 400; ++x) bands.setPixelColor(x, y, y < 135 ? QColor(200, 0, 0) : QColor(0, 0, 200));
    }
    QImage canvas = Canvas({400, 300});
    QPainter dc(&canvas);
    // The height grows from 270 to 300 and the width stays at 400, so the band edge moves to 135 *
    // 300 / 270 = 150.
    DrawPicture(dc, CPicture(bands), 0, 0, 400, 300);
    dc.end();
    QCOMPARE(Drawn(canvas), QRect(0, 0, 400, 300));
    // The band edge moves from row 135 to row 150; columns are untouched by the stretch.
    QCOMPARE(canvas.pixelColor(200, 140).rgb(), QColor(200, 0, 0).rgb());
    QCOMPARE(canvas.pixelColor(200, 160).rgb(), QColor(0, 0, 200).rgb());
    QCOMPARE(canvas.pixelColor(0, 10).rgb(), QColor(200, 0, 0).rgb());
    QCOMPARE(canvas.pixelColor(399, 10).rgb(), QColor(200, 0, 0).rgb());
    // The real picture fills the whole dialog.
    QImage dialog = Canvas({400, 300});
    QPainter real(&dialog);
    DrawPicture(real, LoadImageResource(193), 0, 0, 400, 300);
    real.end();
    QCOMPARE(Extent(dialog, kUntouched), QRect());
}

void SkinImageTest::keyColourIsNeverDrawn() {
    // A 4 x 3 bitmap: magenta on the diagonal, near-magenta beside it, plain colours elsewhere.
    QImage pixels = Solid(4, 3, QColor(10, 200, 30));
    pixels.setPixelColor(0, 0, kKeyColour);
    pixels.setPixelColor(1, 1, kKeyColour);
    pixels.setPixelColor(2, 2, kKeyColour);
    // This pixel is close to the key colour but not equal to it, so the test expects it to be
    // drawn.
    pixels.setPixelColor(3, 0, QColor(254, 0, 255));
    const CBitmap bitmap(pixels);

    QImage canvas = Canvas({10, 10});
    QPainter dc(&canvas);
    DrawBitmapKeyed(dc, bitmap, 2, 3);
    // Only a part of the bitmap: its right two columns, at (7, 0).
    DrawBitmapKeyed(dc, bitmap, 7, 0, QRect(2, 0, 2, 3));
    dc.end();
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Only the three key pixels on the diagonal, at x == y with x < 3, stay untouched. (3,
            // 0) is not on the diagonal and is drawn.
            const QColor expected = (x == y && x < 3) ? kUntouched : pixels.pixelColor(x, y);
            QCOMPARE(canvas.pixelColor(2 + x, 3 + y).rgb(), expected.rgb());
        }
    }
    QCOMPARE(canvas.pixelColor(7, 0).rgb(), QColor(10, 200, 30).rgb());
    QCOMPARE(canvas.pixelColor(8, 0).rgb(), QColor(254, 0, 255).rgb());
    QCOMPARE(canvas.pixelColor(7, 2).rgb(), kUntouched.rgb());
    // The first bitmap covers x 2..5 and y 3..5, and the part drawn second covers x 7..8 and y
    // 0..2. Their union is 7 wide and 6 tall.
    QCOMPARE(Drawn(canvas), QRect(2, 0, 7, 6));
}

void SkinImageTest::tilingCoversWholeTiles_data() {
    QTest::addColumn<QSize>("tile");
    QTest::addColumn<QRect>("area");  // left, top, right, bottom as x, y, width, height
    QTest::addColumn<QRect>("covered");
    QTest::addColumn<int>("copies");
    // 120 one-column tiles fit the 120-pixel width exactly, so there are 120 copies and no
    // overhang.
    QTest::newRow("middle piece over 120 pixels") << QSize(1, 10) << QRect(5, 2, 120, 10) << QRect(5, 2, 120, 10) << 120;
    // Only one row of tiles is needed, and it is drawn with all 10 rows even though the area is 8
    // tall.
    QTest::newRow("10 rows into 8 still draws one row") << QSize(1, 10) << QRect(0, 0, 30, 8) << QRect(0, 0, 30, 10) << 30;
    // The 9 x 7 area needs 3 columns of 4-pixel tiles (12 wide) and 3 rows of 3-pixel tiles (9
    // tall), which gives 9 copies.
    QTest::newRow("last column reaches past") << QSize(4, 3) << QRect(0, 0, 9, 7) << QRect(0, 0, 12, 9) << 9;
    // A zero-width area draws no tiles, even though its height is 5.
    QTest::newRow("empty area draws nothing") << QSize(4, 3) << QRect(6, 6, 0, 5) << QRect() << 0;
}

void SkinImageTest::tilingCoversWholeTiles() {
    QFETCH(QSize, tile);
    QFETCH(QRect, area);
    QFETCH(QRect, covered);
    QFETCH(int, copies);
    // Each tile has one marked pixel at its top-left corner, so that copies can be counted.
    QImage pixels = Solid(tile.width(), tile.height(), QColor(40, 90, 160));
    pixels.setPixelColor(0, 0, QColor(250, 250, 10));
    QImage canvas = Canvas({160, 40});
    QPainter dc(&canvas);
    // TileBitmapKeyed takes right and bottom edges, not a width and height, so the test converts
    // them here.
    TileBitmapKeyed(dc, CBitmap(pixels), area.x(), area.y(), area.x() + area.width(), area.y() + area.height());
    dc.end();
    QCOMPARE(Drawn(canvas), covered);
    int marks = 0;
    for (int y = 0; y < canvas.height(); ++y) {
        // Each tile carries exactly one marker pixel and every expected tile lies inside the 160 x
        // 40 canvas, so the marker count equals the number of copies drawn.
        for (int x = 0; x < canvas.width(); ++x) marks += canvas.pixelColor(x, y).rgb() == QColor(250, 250, 10).rgb();
    }
    QCOMPARE(marks, copies);
}

QTEST_MAIN(SkinImageTest)
#include "SkinImageTest.moc"
