// vlds-skin-gallery: renders the launcher's skin into one picture for a person to look at:
// the main window and the three support dialogs as they are laid out, every button strip in
// every state, the progress bars at their positions (and their drawing without pieces), and
// the text formats of the skinned texts.
//
//     vlds-skin-gallery OUT.png
//
// Texts follow the language of the locale, as in the launcher (LANG=zh_CN.UTF-8 for Chinese).
// Runs without a screen (offscreen platform) unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QPainter>
#include <QPixmap>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "launcher/Product.h"
#include "launcher/UpdateFlow.h"
#include "skin/SkinBtn.h"
#include "skin/SkinImage.h"
#include "skin/SkinProgress.h"
#include "skin/SkinStatic.h"
#include "skin/SkinText.h"

namespace {

// The dark fill behind everything: the gallery canvas and every stage paint it, so any area a
// picture leaves undrawn matches its surroundings.
const QColor kCanvas(24, 18, 14);
// Colour of the gallery's own captions (Label); the skinned texts use kSkinTextColour instead.
const QColor kLabel(214, 190, 140);

// A top-level window painting one picture, the way the launcher's windows paint theirs.
class Stage : public QWidget {
public:
    // pictureOffset is the point of the picture that lands at the stage's top-left corner, and
    // pictureSize is the size the picture is drawn at; an empty pictureSize means the stage's own
    // size. For example, an 800x118 stage at offset 0,482 over the 800x600 picture shows picture
    // rows 482 to 599.
    Stage(int pictureId, QSize size, QPoint pictureOffset = {}, QSize pictureSize = {})
        : m_picture(LoadImageResource(pictureId)), m_offset(pictureOffset),
          m_pictureSize(pictureSize.isEmpty() ? size : pictureSize) {
        // Fixed, so the grabbed pixmap has exactly the size asked for.
        setFixedSize(size);
    }

protected:
    // Fills first, so parts the picture does not cover get the canvas colour, then draws the
    // picture shifted up and left by the offset.
    void paintEvent(QPaintEvent*) override {
        QPainter dc(this);
        dc.fillRect(rect(), kCanvas);
        DrawPicture(dc, m_picture, -m_offset.x(), -m_offset.y(), m_pictureSize.width(), m_pictureSize.height());
    }

private:
    CPicture m_picture;
    QPoint m_offset;
    QSize m_pictureSize;
};

// Places one strip button with the given frame count at x,y in parent's coordinates, parented to
// parent; no size is set here.
CSkinBtn* Button(QWidget* parent, int strip, unsigned frames, int x, int y) {
    auto* button = new CSkinBtn(parent);
    button->LoadStrip(strip, frames);
    button->move(x, y);
    return button;
}

// A skinned text in the skin text colour, with alignRight passed on to SetText. Callers change its
// font or m_drawFormat afterwards when the defaults do not suit.
CSkinStatic* Text(QWidget* parent, QRect edges, const QString& text, bool alignRight = false) {
    auto* label = new CSkinStatic(parent);
    label->setGeometry(edges);
    label->SetText(text, kSkinTextColour, alignRight);
    return label;
}

// Shows the stage and lets the pending show and paint events run once. It then renders the widget
// with its children into a pixmap.
QPixmap Shot(QWidget& stage) {
    stage.show();
    QApplication::processEvents();
    return stage.grab();
}

// The 800x600 main window: its eight strip buttons at the same places as in the strip table of
// main, a medium-weight title, the right-aligned help line, and the three version lines of an
// upgradable state.
QPixmap MainWindow() {
    Stage stage(175, {800, 600});
    Button(&stage, 152, 4, 23, 493);
    Button(&stage, 146, 4, 95, 493);
    Button(&stage, 150, 4, 23, 521);
    Button(&stage, 186, 4, 95, 521);
    Button(&stage, 145, 4, 537, 489);
    Button(&stage, 147, 4, 645, 490);
    Button(&stage, 151, 4, 758, 7);
    Button(&stage, 148, 4, 775, 7);
    const QFont dialogFont = SkinFont("MS Shell Dlg", 11);
    CSkinStatic* title = Text(&stage, RectFromEdges(10, 5, 150, 22), QString("%1 v1.2.3").arg(ProductTitle()));
    QFont titleFont = dialogFont;
    titleFont.setWeight(QFont::Medium);
    title->SetLogFont(titleFont);
    CSkinStatic* help = Text(&stage, RectFromEdges(220, 563, 630, 583),
                             UiText("激活过程遇到任何疑问，请拨打客服电话：000-12345678",
                                    "If you have any questions, please contact us :000-12345678"),
                             true);
    QFont helpFont = dialogFont;
    // 560 lies between Qt's Medium (500) and DemiBold (600); the cast is needed because
    // QFont::Weight is an enum.
    helpFont.setWeight(static_cast<QFont::Weight>(560));
    help->SetLogFont(helpFont);
    const QRect lines[] = {RectFromEdges(175, 510, 393, 526), RectFromEdges(293, 510, 511, 526),
                           RectFromEdges(411, 510, 629, 526)};
    // The texts come from the launcher's own VersionLineTexts, so the lines read as the launcher
    // would write them for this state.
    const std::array<std::string, 3> texts = VersionLineTexts({VersionState::canUpgrade, 10203, 10204, 10300});
    // Each line also loads its icon picture, after its text is set.
    for (int i = 0; i < 3; ++i) Text(&stage, lines[i], QString::fromStdString(texts[i]))->LoadIconPicture();
    return Shot(stage);
}

// The console of the main window while the launcher updates itself: the progress bar and the
// status line, the upgrade button still hidden.
QPixmap MainWindowUpdating() {
    // Everything keeps its main-window place less 482: buttons at 493 and 521 move to 11 and 39,
    // and the help line at 563 moves to 81.
    Stage stage(175, {800, 118}, {0, 482}, {800, 600});
    Button(&stage, 152, 4, 23, 11);
    Button(&stage, 146, 4, 95, 11);
    Button(&stage, 150, 4, 23, 39);
    Button(&stage, 186, 4, 95, 39);
    Button(&stage, 147, 4, 645, 8);
    // Set up field by field, as the main window's bar is; m_pos 64 matches the 64 % in main's
    // caption.
    auto* bar = new CSkinProgress(&stage);
    bar->setGeometry(RectFromEdges(167, 2, 537, 15));
    bar->m_background = LoadBitmapResource(194);
    bar->SetBarBitmaps(196, 197, 195);
    bar->m_innerRect = RectFromEdges(13, 2, 359, 12);
    bar->m_pos = 64;
    CSkinStatic* status = Text(&stage, RectFromEdges(167, 18, 537, 34), UiText("正在更新launcher.exe", "Updating launcher.exe"));
    // Centred both ways on one line, unlike the default format the other texts keep.
    status->m_drawFormat = kTextCenter | kTextVCenter | kTextSingleLine;
    Text(&stage, RectFromEdges(220, 81, 630, 101),
         UiText("激活过程遇到任何疑问，请拨打客服电话：000-12345678",
                "If you have any questions, please contact us :000-12345678"),
         true);
    return Shot(stage);
}

QPixmap SystemInfoDialog() {
    // Each dialog is 400x300, with its close strip at 375,7.
    Stage stage(176, {400, 300});
    Button(&stage, 149, 4, 12, 253);
    Button(&stage, 154, 4, 312, 253);
    Button(&stage, 148, 4, 375, 7);
    return Shot(stage);
}

QPixmap ServiceDialog() {
    Stage stage(181, {400, 300});
    Button(&stage, 154, 4, 312, 253);
    Button(&stage, 148, 4, 375, 7);
    // Three-frame strips, unlike the four-frame strips of the main window.
    Button(&stage, 185, 3, 50, 50);
    Button(&stage, 183, 3, 50, 86);
    Text(&stage, RectFromEdges(10, 5, 150, 22), UiText("客服支持", "Customer support"));
    return Shot(stage);
}

QPixmap HardwareDialog() {
    Stage stage(193, {400, 300});
    CSkinStatic* title = Text(&stage, RectFromEdges(10, 7, 150, 24), UiText("硬件检测", "Test hardware"));
    title->SetLogFont(SkinFont("MS Shell Dlg", 11));
    Text(&stage, RectFromEdges(65, 95, 130, 115), UiText("姓名", "Name"), true);
    Text(&stage, RectFromEdges(65, 130, 130, 150), UiText("联系方式", "Contact"), true);
    Button(&stage, 148, 4, 375, 7);
    Button(&stage, 188, 3, 120, 170);
    Button(&stage, 189, 3, 210, 170);
    CSkinStatic* notice = Text(&stage, RectFromEdges(20, 225, 380, 275),
                               UiText("我们只收集您软硬件相关配置信息与解决问所需信息，上传成功后，您可以致电000-12345678，"
                                      "我们将尽力协助您解决所遇到的问题。",
                                      "We only collect your hardware and software configuration information with the "
                                      "relevant information needed to solve asked, after a successful upload, you can call "
                                      "000-12345678 and we will try to help you solve problems."));
    // Wraps at words and ends the last line with an ellipsis when the notice does not fit its box.
    notice->m_drawFormat = kTextWordBreak | kTextWordEllipsis;
    // Unlike the main window's bar, it gets no background bitmap or inner rectangle; m_pos 40
    // matches the 40 % in main's caption.
    auto* bar = new CSkinProgress(&stage);
    bar->setGeometry(RectFromEdges(54, 56, 333, 77));
    bar->SetBarBitmaps(190, 191, 192);
    bar->m_pos = 40;
    bar->m_caption = UiText("正在生成系统信息。。。", "System information is being generated...");
    bar->m_captionColour = kSkinTextColour;
    return Shot(stage);
}

// One button of a strip in one state, over the pixels of the window it stands in.
struct Placement {
    // picture and at put the button over the same pixels as in its window; an empty pictureSize
    // lets Stage use the stage's own size.
    int strip;
    unsigned frames;
    int picture;
    QPoint at;
    QSize pictureSize;
};

// Builds a stage 4 pixels larger than one frame on each side, showing the window picture from 4
// pixels above and left of the button's place, so the button sits on its real background. A frame
// is the strip's height divided by its frames: a strip 100 high with 4 frames gives frames 25 high
// and a stage 33 high.
QPixmap ButtonInState(const Placement& place, int state) {
    CBitmap strip = LoadBitmapResource(place.strip);
    const QSize frame(strip.Width(), strip.Height() / static_cast<int>(place.frames));
    Stage stage(place.picture, frame + QSize(8, 8), place.at - QPoint(4, 4), place.pictureSize);
    CSkinBtn* button = Button(&stage, place.strip, place.frames, 4, 4);
    stage.show();
    // Focus needs an active window: wait (briefly) for the activation to arrive.
    stage.activateWindow();
    // Polls in 10 ms slices for up to 2 s; if activation never arrives the shot is taken anyway,
    // and focus may then not show.
    QElapsedTimer waited;
    waited.start();
    while (!stage.isActiveWindow() && waited.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    // States: 0 normal, 1 hover (focus plus an enter event, since main keeps the real pointer
    // off-screen), 2 hover and held down, 3 disabled. State 0 changes nothing.
    if (state == 1 || state == 2) {
        button->setFocus();
        // The same point serves as local, scene and global position; sendEvent delivers it
        // straight to the button, with no pointer movement.
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(button, &enter);
        if (state == 2) button->setDown(true);
    } else if (state == 3) {
        button->setEnabled(false);
    }
    return Shot(stage);
}

// The text's baseline starts at at, which is why callers add about a line's height to y.
void Label(QPainter& p, QPoint at, const QString& text, int size = 9, int weight = QFont::Normal) {
    p.setFont(SkinFont("MS Shell Dlg", size, weight));
    p.setPen(kLabel);
    p.drawText(at, text);
}

// Renders just the bar into a transparent pixmap of its size, with DrawChildren but without
// DrawWindowBackground. The bar is never shown, so what appears under it is whatever the caller
// drew there first.
QPixmap Progress(CSkinProgress& bar) {
    QPixmap pixmap(bar.size());
    pixmap.fill(Qt::transparent);
    bar.render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    return pixmap;
}

}  // namespace

int main(int argc, char** argv) {
    // The platform is chosen when QApplication is built, so the default must be set before it; a
    // value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Checked after QApplication, which takes its own options out of argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: vlds-skin-gallery OUT.png\n");
        return 2;
    }
    // The pointer stays off every window: hover is shown only where it is asked for.
    QCursor::setPos(-1000, -1000);
    // Large enough for every section; the unused bottom is cut off at the end.
    QImage canvas(1700, 1600, QImage::Format_RGB32);
    canvas.fill(kCanvas);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::TextAntialiasing);

    // The left column holds the main window at 20,40 and its console at 20,680; the dialogs fill
    // columns at 840 and 1260.
    Label(p, {20, 28}, UiText("主窗口（升级可用，正在更新）", "Main window (upgrade available, self-update running)"), 11, QFont::Bold);
    p.drawPixmap(20, 40, MainWindow());
    Label(p, {20, 668}, UiText("主窗口下部：正在自我更新（进度 64%）", "Main window console during the self-update (64 %)"), 11,
          QFont::Bold);
    p.drawPixmap(20, 680, MainWindowUpdating());
    Label(p, {840, 28}, UiText("系统信息", "System information"), 11, QFont::Bold);
    p.drawPixmap(840, 40, SystemInfoDialog());
    Label(p, {1260, 28}, UiText("客服支持", "Customer support"), 11, QFont::Bold);
    p.drawPixmap(1260, 40, ServiceDialog());
    Label(p, {840, 368}, UiText("硬件检测（40%）", "Hardware check (40 %)"), 11, QFont::Bold);
    p.drawPixmap(840, 380, HardwareDialog());

    // Progress bars at their positions, and the drawing used without pieces.
    int y = 368;
    Label(p, {1260, y}, UiText("进度条", "Progress bars"), 11, QFont::Bold);
    // -1 and both ends of the 0 to 100 range, beside two middle positions, each row 26 below the
    // last.
    for (int pos : {-1, 0, 10, 50, 100}) {
        y += 26;
        // A fresh bar, never shown, for each position, set up as the main window's bar and
        // rendered alone by Progress.
        CSkinProgress bar;
        bar.resize(370, 13);
        bar.m_background = LoadBitmapResource(194);
        bar.SetBarBitmaps(196, 197, 195);
        bar.m_innerRect = RectFromEdges(13, 2, 359, 12);
        bar.m_pos = pos;
        Label(p, {1260, y + 11}, QString::number(pos));
        p.drawPixmap(1300, y, Progress(bar));
    }
    // The hardware picture at dialog size. Its 279x21 piece at 54,56, where HardwareDialog places
    // its bar, goes under each bar below, so these bars sit on their dialog background.
    const QPixmap parchment = QPixmap::fromImage(LoadImageResource(193).Image()).scaled(400, 300);
    for (int pos : {10, 70, 100}) {
        y += 30;
        CSkinProgress bar;
        bar.resize(279, 21);
        bar.SetBarBitmaps(190, 191, 192);
        bar.m_pos = pos;
        bar.m_caption = UiText("正在上传您的硬件信息", "Upload your hardware information is");
        bar.m_captionColour = kSkinTextColour;
        Label(p, {1260, y + 15}, QString::number(pos));
        p.drawPixmap(1300, y, parchment, 54, 56, 279, 21);
        p.drawPixmap(1300, y, Progress(bar));
    }
    // No SetBarBitmaps here: these bars have only m_barColour and a caption.
    for (int pos : {30, 100}) {
        y += 30;
        CSkinProgress bar;
        bar.resize(279, 21);
        bar.m_pos = pos;
        bar.m_barColour = QColor(232, 176, 64);
        bar.m_caption = UiText("无位图时的绘制", "drawn without bitmaps");
        Label(p, {1260, y + 15}, QString::number(pos));
        p.drawPixmap(1300, y, parchment, 54, 56, 279, 21);
        p.drawPixmap(1300, y, Progress(bar));
    }

    // Every strip in every state.
    const Placement placements[] = {
        {147, 4, 175, {645, 490}, {}}, {145, 4, 175, {537, 489}, {}}, {152, 4, 175, {23, 493}, {}},
        {146, 4, 175, {95, 493}, {}},  {150, 4, 175, {23, 521}, {}},  {186, 4, 175, {95, 521}, {}},
        {151, 4, 175, {758, 7}, {}},   {148, 4, 175, {775, 7}, {}},   {149, 4, 176, {12, 253}, {}},
        {154, 4, 176, {312, 253}, {}}, {185, 3, 181, {50, 50}, {}},   {183, 3, 181, {50, 86}, {}},
        {184, 3, 181, {50, 122}, {}},  {188, 3, 193, {120, 170}, {400, 300}}, {189, 3, 193, {210, 170}, {400, 300}},
    };
    // Indexed by the state number that ButtonInState takes.
    const char* states[] = {"normal", "hover", "pressed", "disabled"};
    // Below the console, which ends at 680 + 118 = 798.
    y = 840;
    Label(p, {20, y}, UiText("按钮的四种状态：正常、悬停、按下、禁用（三帧按钮禁用时不画帧）",
                             "Buttons in every state: normal, hover, pressed, disabled (three-frame strips draw no "
                             "frame when disabled)"),
          11, QFont::Bold);
    int x = 20, rowHeight = 0;
    y += 14;
    for (const Placement& place : placements) {
        std::vector<QPixmap> shots;
        for (int state = 0; state < 4; ++state) shots.push_back(ButtonInState(place, state));
        // A cell is the shot's width, at least 48, plus 6: a shot 100 wide gives cells of 106 and
        // a group 434 wide.
        const int cell = std::max(shots[0].width(), 48) + 6;
        const int width = 4 * cell + 10;
        // Starts a new row when the group would pass 1690 of the 1700-wide canvas; the row
        // advances by its tallest group plus 24.
        if (x + width > 1690) {
            x = 20;
            y += rowHeight + 24;
            rowHeight = 0;
        }
        // The group caption sits above its shots, which start 16 below the row top.
        Label(p, {x, y + 12}, QString("BITMAP %1").arg(place.strip), 8, QFont::Bold);
        for (int state = 0; state < 4; ++state) {
            const int sx = x + state * cell;
            p.drawPixmap(sx, y + 16, shots[state]);
            Label(p, {sx, y + 30 + shots[state].height()}, states[state], 7);
        }
        // Measured from the normal shot, with room for the caption above and the state names
        // below.
        rowHeight = std::max(rowHeight, shots[0].height() + 32);
        x += width + 14;
    }
    y += rowHeight + 30;

    // Skinned texts: the formats in use, with the icon, and a button without a strip.
    Label(p, {20, y}, UiText("文字格式与无位图按钮", "Text formats and a button without a strip"), 11, QFont::Bold);
    // A 368x120 stage over the system information picture from 15,36, holding the three
    // single-line formats (each with its icon) and one wrapped notice.
    Stage texts(176, {368, 120}, {15, 36}, {400, 300});
    const struct {
        unsigned format;
        QRect edges;
        const char* text;
    } formats[] = {{kTextSingleLine | kTextVCenter, RectFromEdges(4, 4, 364, 22), "36: left"},
                   {kTextSingleLine | kTextVCenter | kTextCenter, RectFromEdges(4, 24, 364, 42), "37: centre"},
                   {kTextSingleLine | kTextVCenter | kTextRight, RectFromEdges(4, 44, 364, 62), "38: right"}};
    for (const auto& f : formats) {
        CSkinStatic* s = Text(&texts, f.edges, f.text);
        s->m_drawFormat = f.format;
        s->LoadIconPicture();
    }
    // Longer than its box holds, so the ellipsis case shows.
    CSkinStatic* wrapped = Text(&texts, RectFromEdges(4, 66, 364, 116),
                                "262160: word break with word ellipsis, top-left. A notice longer than its box is cut "
                                "at the last whole line that fits, and that line ends in an ellipsis when text is left "
                                "over, as this one does, being written far too long for three lines.");
    wrapped->m_drawFormat = kTextWordBreak | kTextWordEllipsis;
    p.drawPixmap(20, y + 10, Shot(texts));
    // Buttons built from a text instead of a strip, one enabled and one disabled, over a piece of
    // the service picture.
    Stage plainButtons(181, {230, 40}, {90, 246}, {400, 300});
    auto* plain = new CSkinBtn(UiText("无位图", "No strip"), &plainButtons);
    plain->setGeometry(6, 7, 104, 26);
    auto* plainDisabled = new CSkinBtn(UiText("无位图", "No strip"), &plainButtons);
    plainDisabled->setGeometry(120, 7, 104, 26);
    plainDisabled->setEnabled(false);
    p.drawPixmap(400, y + 10, Shot(plainButtons));
    // The painter must end before the canvas is copied and saved.
    p.end();

    // Keeps only the used height: the text stage is drawn at y + 10 and is 120 high, so it ends at
    // y + 130.
    const QImage result = canvas.copy(0, 0, canvas.width(), y + 140);
    // QImage picks the format from OUT's suffix; a failed save exits with 1, distinct from the
    // usage error's 2.
    if (!result.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "vlds-skin-gallery: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
