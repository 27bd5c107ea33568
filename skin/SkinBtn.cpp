#include "skin/SkinBtn.h"

#include <QEnterEvent>
#include <QPainter>

#include "skin/SkinText.h"

CSkinBtn::CSkinBtn(QWidget* parent) : CSkinBtn(QString(), parent) {}

CSkinBtn::CSkinBtn(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent), m_font(SkinFont("Arial", 9)) {
    // Pointer moves reach the button even without a pressed mouse button, so that a button
    // enabled while the pointer rests on it still lights up on the next move.
    setMouseTracking(true);
}

CSkinBtn::~CSkinBtn() = default;

void CSkinBtn::LoadStrip(int id, unsigned frameCount) {
    SetStrip(LoadBitmapResource(id), frameCount);
}

void CSkinBtn::SetStrip(const CBitmap& strip, unsigned frameCount) {
    m_strip = strip;
    // A strip of no frames would have no frame height; it is one frame.
    m_frameCount = frameCount == 0 ? 1 : frameCount;
    if (m_strip) resize(m_strip.Width(), m_strip.Height() / static_cast<int>(m_frameCount));
    update();
}

void CSkinBtn::Redraw() {
    m_redrawing = true;
    repaint();
    m_redrawing = false;
}

void CSkinBtn::DrawItem(unsigned itemState) {
    PickFrame(itemState);
    Redraw();
}

void CSkinBtn::PickFrame(unsigned itemState) {
    m_frame = 0;
    if (itemState & kItemFocus) {
        if (itemState & kItemSelected) m_frame = 2;
        else if (m_hovering) m_frame = 1;
    }
    if (itemState & kItemDisabled) {
        m_frame = 3;
        m_enabled = false;
    }
}

void CSkinBtn::BlinkStep() {
    if (m_hovering || m_frame == 3) return;
    ++m_blinkCount;
    m_frame = m_blinkCount % 2 == 0 ? 1 : 0;
    Redraw();
}

unsigned CSkinBtn::CurrentItemState() const {
    unsigned state = 0;
    if (hasFocus()) state |= kItemFocus;
    if (isDown()) state |= kItemSelected;
    if (!isEnabled()) state |= kItemDisabled;
    return state;
}

bool CSkinBtn::event(QEvent* e) {
    switch (e->type()) {
    // Hover tracking of the style would repaint the button on every move; the button follows
    // the pointer through enter and leave alone.
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
        return true;
    default:
        return QPushButton::event(e);
    }
}

void CSkinBtn::paintEvent(QPaintEvent*) {
    // A paint the system asked for picks the frame from the state first, as DrawItem does;
    // Redraw's own paint shows m_frame as it stands.
    if (!m_redrawing) PickFrame(CurrentItemState());
    // The widget is transparent: Qt has already painted the parent's pixels under it.
    QPainter dc(this);
    if (m_strip) {
        const int count = static_cast<int>(m_frameCount);
        const int frameHeight = m_strip.Height() / count;
        // Frame starts are computed product first: frame i starts at i * H / N.
        if (m_frame >= 0 && m_frame <= 2) {
            const int top = m_frame * m_strip.Height() / count;
            DrawBitmapKeyed(dc, m_strip, 0, 0, QRect(0, top, m_strip.Width(), frameHeight));
        } else if (m_frame == 3 && count == 4) {
            DrawBitmapKeyed(dc, m_strip, 0, 0, QRect(0, 3 * m_strip.Height() / count, m_strip.Width(), frameHeight));
        }
        return;
    }
    // Without a strip the caption stands in for the artwork.
    dc.setFont(m_font);
    dc.setPen(m_frame == 3 ? QColor(128, 128, 128) : m_textColour);
    QRect r = rect();
    r.setRight(r.right() - m_textMarginRight);
    DrawSkinText(dc, r, text(), kTextCenter | kTextVCenter | kTextSingleLine);
}

void CSkinBtn::enterEvent(QEnterEvent* e) {
    PointerIn();
    QPushButton::enterEvent(e);
}

void CSkinBtn::mouseMoveEvent(QMouseEvent* e) {
    PointerIn();
    QPushButton::mouseMoveEvent(e);
}

void CSkinBtn::leaveEvent(QEvent* e) {
    PointerOut();
    QPushButton::leaveEvent(e);
}

void CSkinBtn::changeEvent(QEvent* e) {
    QPushButton::changeEvent(e);
    if (e->type() != QEvent::EnabledChange) return;
    m_enabled = isEnabled();
    // A pointer that left while the button was disabled is noticed once it is enabled again.
    if (m_enabled && !underMouse()) PointerOut();
}

void CSkinBtn::PointerIn() {
    if (m_hovering || !m_enabled) return;
    m_hovering = true;
    m_frame = 1;
    Redraw();
}

void CSkinBtn::PointerOut() {
    if (!m_hovering || !m_enabled) return;
    m_hovering = false;
    m_frame = 0;
    Redraw();
}
