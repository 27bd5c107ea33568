// The skin button: frames of the strip, the frame state machine, blinking and the caption
// drawn without a strip.
#include <QtTest>

#include "Pixels.h"
#include "skin/SkinBtn.h"

using namespace skin_test;

namespace {

// A strip whose every row has its own colour, so that a rendered frame tells its first row.
QImage RowCodedStrip(int width, int height) {
    QImage strip(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) strip.setPixelColor(x, y, QColor(y, 255 - y, 77));
    }
    return strip;
}

// The strip row shown at the top of the rendered button, or -1 when no frame was drawn.
int ShownRow(CSkinBtn& button) {
    const QColor top = Render(button).pixelColor(0, 0);
    if (top.rgb() == kUntouched.rgb()) return -1;
    return top.red();
}

void SendEnter(QWidget& widget) {
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&widget, &enter);
}

void SendLeave(QWidget& widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
}

}  // namespace

class SkinBtnTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void framesStartAtProductsOfTheHeight_data();
    void framesStartAtProductsOfTheHeight();
    void loadStripSizesTheButtonToOneFrame();
    void pointerInAndOut();
    void pressAndReleaseWithTheFocus();
    void repaintWithoutFocusShowsNormalFrame();
    void disabledAndEnabledAgain();
    void blinkSequenceAndItsPauses();
    void captionWithoutStrip();

private:
    // A shown, active window with two buttons: the one under test and one to take the focus.
    std::unique_ptr<QWidget> m_window;
    CSkinBtn* m_button = nullptr;
    CSkinBtn* m_other = nullptr;
};

void SkinBtnTest::init() {
    // The pointer rests outside the window when it appears (an earlier case may have left it
    // where a button of this one will be).
    QCursor::setPos(0, 0);
    m_window = std::make_unique<QWidget>();
    m_window->setGeometry(100, 100, 300, 200);
    m_button = new CSkinBtn(m_window.get());
    m_button->SetStrip(CBitmap(RowCodedStrip(20, 40)), 4);
    m_button->move(10, 10);
    m_other = new CSkinBtn(m_window.get());
    m_other->move(100, 100);
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QVERIFY(!m_button->m_hovering);
}

void SkinBtnTest::cleanup() { m_window.reset(); }

void SkinBtnTest::framesStartAtProductsOfTheHeight_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QList<int>>("rows");  // first row shown: normal, hover, pressed, disabled
    QTest::newRow("four frames") << 236 << 4 << QList<int>{0, 59, 118, 177};
    QTest::newRow("three frames, no disabled frame") << 102 << 3 << QList<int>{0, 34, 68, -1};
    // 11 / 3 = 3 rows a frame; frame 2 starts at 2 * 11 / 3 = 7, not 2 * 3 = 6.
    QTest::newRow("height that does not divide") << 11 << 3 << QList<int>{0, 3, 7, -1};
    QTest::newRow("four frames, uneven") << 30 << 4 << QList<int>{0, 7, 15, 22};
}

void SkinBtnTest::framesStartAtProductsOfTheHeight() {
    QFETCH(int, height);
    QFETCH(int, frames);
    QFETCH(QList<int>, rows);
    m_button->SetStrip(CBitmap(RowCodedStrip(12, height)), static_cast<unsigned>(frames));
    QCOMPARE(m_button->size(), QSize(12, height / frames));

    QCOMPARE(ShownRow(*m_button), rows[0]);
    m_button->setFocus();
    SendEnter(*m_button);
    QCOMPARE(ShownRow(*m_button), rows[1]);
    m_button->setDown(true);
    QCOMPARE(ShownRow(*m_button), rows[2]);
    QCOMPARE(m_button->m_frame, 2);
    m_button->setDown(false);
    m_button->setEnabled(false);
    QCOMPARE(ShownRow(*m_button), rows[3]);
    QCOMPARE(m_button->m_frame, 3);
    // The whole frame is one copy: its last row is the frame's last row.
    if (rows[3] >= 0) {
        const QImage shown = Render(*m_button);
        QCOMPARE(shown.pixelColor(0, shown.height() - 1).red(), rows[3] + height / frames - 1);
    }
}

void SkinBtnTest::loadStripSizesTheButtonToOneFrame() {
    CSkinBtn start(m_window.get());
    start.LoadStrip(147, 4);
    QCOMPARE(start.size(), QSize(142, 98));
    CSkinBtn choice(m_window.get());
    choice.LoadStrip(188, 3);
    QCOMPARE(choice.size(), QSize(76, 34));
    QCOMPARE(choice.FrameCount(), 3u);
    // A strip that cannot be loaded leaves the size as it was: the caption stands in.
    CSkinBtn missing(QStringLiteral("OK"), m_window.get());
    missing.resize(50, 20);
    missing.LoadStrip(9999, 4);
    QVERIFY(!missing.Strip());
    QCOMPARE(missing.size(), QSize(50, 20));
    // A count of no frames is one frame, not a division by zero.
    CSkinBtn single(m_window.get());
    single.SetStrip(CBitmap(RowCodedStrip(8, 9)), 0);
    QCOMPARE(single.FrameCount(), 1u);
    QCOMPARE(single.size(), QSize(8, 9));
}

void SkinBtnTest::pointerInAndOut() {
    QCOMPARE(m_button->m_frame, 0);
    SendEnter(*m_button);
    QVERIFY(m_button->m_hovering);
    QCOMPARE(m_button->m_frame, 1);
    // Moving on inside changes nothing.
    QTest::mouseMove(m_button, QPoint(3, 3));
    QCOMPARE(m_button->m_frame, 1);
    SendLeave(*m_button);
    QVERIFY(!m_button->m_hovering);
    QCOMPARE(m_button->m_frame, 0);
    // A second leave without a hover is nothing.
    SendLeave(*m_button);
    QCOMPARE(m_button->m_frame, 0);
}

void SkinBtnTest::pressAndReleaseWithTheFocus() {
    SendEnter(*m_button);
    QTest::mousePress(m_button, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(m_button->hasFocus());
    QCOMPARE(m_button->m_frame, 2);
    QSignalSpy clicked(m_button, &QAbstractButton::clicked);
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(clicked.count(), 1);
    // Focused, not pressed, pointer still over it.
    QCOMPARE(m_button->m_frame, 1);
    QCOMPARE(ShownRow(*m_button), 10);
    SendLeave(*m_button);
    QCOMPARE(m_button->m_frame, 0);
}

void SkinBtnTest::repaintWithoutFocusShowsNormalFrame() {
    m_other->setFocus();
    SendEnter(*m_button);
    QCOMPARE(m_button->m_frame, 1);
    // A paint the system asks for picks the frame from the state: without the focus that is
    // the normal frame, although the pointer is still over the button.
    m_button->repaint();
    QCOMPARE(m_button->m_frame, 0);
    QVERIFY(m_button->m_hovering);
    // Redraw shows what the owner set, as it stands.
    m_button->m_frame = 1;
    m_button->Redraw();
    QCOMPARE(m_button->m_frame, 1);
}

void SkinBtnTest::disabledAndEnabledAgain() {
    m_button->setEnabled(false);
    QCOMPARE(ShownRow(*m_button), 30);
    QCOMPARE(m_button->m_frame, 3);
    // A disabled button does not light up.
    SendEnter(*m_button);
    QVERIFY(!m_button->m_hovering);
    QCOMPARE(m_button->m_frame, 3);
    m_button->setEnabled(true);
    QCOMPARE(ShownRow(*m_button), 0);
    SendEnter(*m_button);
    QCOMPARE(m_button->m_frame, 1);
    // Disabled while hovered: the frame is the disabled one until it is enabled again.
    m_button->setEnabled(false);
    QCOMPARE(ShownRow(*m_button), 30);
    SendLeave(*m_button);
    QVERIFY(m_button->m_hovering);
    m_button->setEnabled(true);
    // The pointer left meanwhile: enabling notices it.
    QVERIFY(!m_button->m_hovering);
    QCOMPARE(m_button->m_frame, 0);
}

void SkinBtnTest::blinkSequenceAndItsPauses() {
    QList<int> frames;
    for (int i = 0; i < 4; ++i) {
        m_button->BlinkStep();
        frames << m_button->m_frame;
    }
    QCOMPARE(frames, (QList<int>{0, 1, 0, 1}));
    QCOMPARE(m_button->m_blinkCount, 4);
    // Hovering stops the blinking until the pointer leaves.
    SendEnter(*m_button);
    m_button->BlinkStep();
    m_button->BlinkStep();
    QCOMPARE(m_button->m_blinkCount, 4);
    QCOMPARE(m_button->m_frame, 1);
    SendLeave(*m_button);
    m_button->BlinkStep();
    QCOMPARE(m_button->m_blinkCount, 5);
    QCOMPARE(m_button->m_frame, 0);
    // So does the disabled frame.
    m_button->setEnabled(false);
    QCOMPARE(ShownRow(*m_button), 30);
    m_button->BlinkStep();
    QCOMPARE(m_button->m_blinkCount, 5);
    QCOMPARE(m_button->m_frame, 3);
}

void SkinBtnTest::captionWithoutStrip() {
    CSkinBtn plain(QStringLiteral("选项 OK"), m_window.get());
    plain.resize(120, 26);
    plain.show();
    auto inkColours = [&plain] {
        const QImage image = Render(plain);
        QSet<QRgb> colours;
        QRect box;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                if (c == kUntouched.rgb()) continue;
                colours.insert(c);
                box |= QRect(x, y, 1, 1);
            }
        }
        return std::make_pair(colours, box);
    };
    const auto [normal, normalBox] = inkColours();
    QVERIFY(normal.contains(QColor(0, 0, 0).rgb()));
    // Centred in the button less its 21-pixel right margin.
    QVERIFY(std::abs((normalBox.left() + normalBox.right()) / 2 - (120 - 21) / 2) <= 2);
    QVERIFY(std::abs((normalBox.top() + normalBox.bottom()) / 2 - 13) <= 2);
    plain.setEnabled(false);
    const auto [disabled, disabledBox] = inkColours();
    QVERIFY(disabled.contains(QColor(128, 128, 128).rgb()));
    QVERIFY(!disabled.contains(QColor(0, 0, 0).rgb()));
    // The same caption in the same place (its faintest edge pixels aside).
    QVERIFY((disabledBox.center() - normalBox.center()).manhattanLength() <= 1);
}

QTEST_MAIN(SkinBtnTest)
#include "SkinBtnTest.moc"
