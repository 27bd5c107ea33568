// CSupportDialog: what the support dialogs share. A borderless 400 x 300 window painted with one
// picture, dragged by its top 30 pixel rows, with skin buttons that carry out its commands.
#pragma once

#include <QDialog>

#include "skin/SkinImage.h"

class CSkinBtn;

class CSupportDialog : public QDialog {
    Q_OBJECT
public:
    explicit CSupportDialog(QWidget* parent);
    ~CSupportDialog() override;

    // The dialog's button of a command id; nullptr for none.
    CSkinBtn* Button(int id) const;
    // Carries out the command of a button.
    virtual void OnCommand(int id) = 0;

protected:
    // A skin button for a command: strip `bitmap` of `frames` frames, placed at (x, y, w, h).
    CSkinBtn* AddButton(int id, const char* caption, int bitmap, unsigned frames, int x, int y, int width, int height);
    // Sizes the window and loads its background picture.
    void SetUp(int pictureId);

    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

    CPicture m_background;
};
