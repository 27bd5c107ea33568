// What every skinned window of the launcher shares beyond its drawing: it has no system title
// bar, and the player moves it by the strip at its top where its own caption is drawn.
#pragma once

class QMouseEvent;
class QWidget;

// Height of the strip at the top of a skinned window by which it is dragged.
inline constexpr int kDragStripHeight = 30;

// Starts moving window with the mouse when e is a left press in its drag strip; true when it
// did (the press is then taken).
bool StartDragInStrip(QWidget& window, const QMouseEvent& e);
