// CSkinBtn: the push button of every launcher window, drawn from a vertical bitmap strip.
//
// The strip holds one frame per state, from the top: 0 normal, 1 hover, 2 pressed,
// 3 disabled (three-frame strips have no disabled frame; the disabled state then shows only
// what lies under the button). The button is transparent around and under its frame: Qt
// composes it over the parent's pixels, so it needs no copy of the background.
//
// Which frame shows:
//   - every paint the system asks for (the button shown or uncovered, focus, press and
//     release, enabling) goes through DrawItem, which picks the frame from the button's state:
//     2 when focused and pressed, 1 when focused and hovered, 3 when disabled, otherwise 0.
//     A hovered button without the focus therefore shows 0 after such a paint;
//   - the pointer entering an enabled button shows 1 at once; leaving it shows 0 at once;
//   - an owner may step the frame itself (BlinkStep, or m_frame followed by Redraw).
//
// Use: create the button as a child of the window, call LoadStrip with the strip's bitmap id
// and frame count, then place it (LoadStrip gives it the size of one frame). Everything runs
// on the thread that owns the window.
#pragma once

#include <QPushButton>

#include "skin/SkinImage.h"

class CSkinBtn : public QPushButton {
    Q_OBJECT

public:
    // Flags of the button's state handed to DrawItem.
    enum ItemState : unsigned {
        kItemSelected = 0x1,  // pressed
        kItemDisabled = 0x4,
        kItemFocus = 0x10,
    };

    explicit CSkinBtn(QWidget* parent = nullptr);
    explicit CSkinBtn(const QString& caption, QWidget* parent = nullptr);
    ~CSkinBtn() override;

    // Loads strip `id` (":/BITMAP/<id>.bmp") of `frameCount` frames and sizes the button to one
    // frame. If the bitmap cannot be loaded the button keeps its size and shows its caption.
    void LoadStrip(int id, unsigned frameCount);
    // The same with a strip the caller already holds; a count of 0 counts as 1.
    void SetStrip(const CBitmap& strip, unsigned frameCount);

    // Draws the frame m_frame at once.
    void Redraw();
    // Picks the frame from the item state flags and draws it.
    void DrawItem(unsigned itemState);
    // One step of an owner's blink timer: unless the pointer is over the button or it shows its
    // disabled frame, counts the step and shows frame 1 on even counts and 0 on odd ones.
    void BlinkStep();

    const CBitmap& Strip() const { return m_strip; }
    unsigned FrameCount() const { return m_frameCount; }

    int m_frame = 0;            // frame shown: 0 normal, 1 hover, 2 pressed, 3 disabled
    bool m_hovering = false;    // the pointer was last seen over the button (read only)
    int m_blinkCount = 0;       // steps of the owner's blinking

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void PickFrame(unsigned itemState);
    unsigned CurrentItemState() const;
    void PointerIn();
    void PointerOut();

    CBitmap m_strip;
    unsigned m_frameCount = 4;
    bool m_enabled = true;
    bool m_redrawing = false;  // the paint under way is Redraw's, not the system's
    QFont m_font;
    QColor m_textColour{0, 0, 0};
    int m_textMarginRight = 21;
};
