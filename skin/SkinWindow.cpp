/*
 * Hands a left press in the top drag strip to the platform's window move; every other press stays
 * with the caller.
 */
#include "skin/SkinWindow.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

bool StartDragInStrip(QWidget& window, const QMouseEvent& e) {
    if (e.button() != Qt::LeftButton || e.position().y() >= kDragStripHeight || window.windowHandle() == nullptr)
        return false;
    window.windowHandle()->startSystemMove();
    return true;
}
