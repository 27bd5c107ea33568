// The launcher's artwork: window backgrounds, the status icon, button strips and progress bar
// pieces. Sizes and frame layouts are the ones the windows and controls expect.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace art {

// Pictures (stored as JPEG).
QImage MainBackground();         // 175: 800 x 600
QImage SystemInfoBackground();   // 176: 400 x 300
QImage ServiceBackground();      // 181: 400 x 300
QImage HardwareBackground();     // 193: painted at 400 x 300 and stored at 400 x 270; the
                                 // dialog stretches it back to 400 x 300
QImage StatusIcon();             // 177: 16 x 16

// Face colours of a button.
enum class Finish { Bronze, Crimson, Jade };

struct ButtonArt {
    QSize frame;            // size of one frame
    int frames;             // 4: normal, hover, pressed, disabled; 3: without disabled
    QString chinese;        // caption
    QString english;        // small line under it
    Finish finish;
    double chineseSize;     // pixel sizes of the two lines
    double englishSize;
};

// A button strip, each frame painted over `under` (the window's pixels beneath the button,
// frame-sized), so that the plaque's rounded edges blend into its place.
QImage ButtonStrip(const ButtonArt& art, const QImage& under);
// A 12 x 12 glyph button (close or minimise) of four frames, square, for any window.
enum class Glyph { Close, Minimise };
QImage GlyphStrip(Glyph glyph);

// Progress bar pieces.
QImage MainBarBackground();   // 194: 370 x 13
QImage MainBarStart();        // 196: 4 x 10
QImage MainBarMiddle();       // 197: 1 x 10
QImage MainBarEnd();          // 195: 4 x 10
QImage CheckBarStart();       // 190: 6 x 20
QImage CheckBarMiddle();      // 191: 1 x 20
QImage CheckBarEnd();         // 192: 6 x 20

}  // namespace art
