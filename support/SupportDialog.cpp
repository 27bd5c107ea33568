/*
 * Shared frame of the support dialogs: each button carries its command id as its object name, and
 * painting fills the fixed 400 x 300 window with the background picture that SetUp loads.
 */
#include "support/SupportDialog.h"

#include <QMouseEvent>
#include <QPainter>

#include "skin/SkinBtn.h"
#include "skin/SkinWindow.h"

CSupportDialog::CSupportDialog(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {}

CSupportDialog::~CSupportDialog() = default;

// Looks the button up by the decimal id that AddButton sets as its object name.
CSkinBtn* CSupportDialog::Button(int id) const { return findChild<CSkinBtn*>(QString::number(id)); }

CSkinBtn* CSupportDialog::AddButton(int id, const char* caption, int bitmap, unsigned frames, int x, int y, int width,
                                    int height) {
    auto* button = new CSkinBtn(QString::fromUtf8(caption), this);
    button->setObjectName(QString::number(id));
    button->LoadStrip(bitmap, frames);
    button->setGeometry(x, y, width, height);
    // The captured id sends each button's click to OnCommand with that button's own command.
    connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
    return button;
}

void CSupportDialog::SetUp(int pictureId) {
    setFixedSize(400, 300);
    m_background = LoadImageResource(pictureId);
}

void CSupportDialog::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    DrawPicture(dc, m_background, 0, 0, 400, 300);
}

void CSupportDialog::mousePressEvent(QMouseEvent* e) {
    // Presses that StartDragInStrip does not take get QDialog's default handling.
    if (!StartDragInStrip(*this, *e)) QDialog::mousePressEvent(e);
}
