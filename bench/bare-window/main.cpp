// vlds-bare-window: a bare Qt Widgets window of the launcher's size and place, painted in one
// colour (R G B on the command line) and doing nothing else. bench/startup measures how soon
// it is on screen, side by side with the launcher: the floor of any Qt Widgets window here.
#include <QApplication>
#include <QColor>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

class BareWindow : public QWidget {
public:
    explicit BareWindow(const QColor& colour)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_colour(colour) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 4) {
        std::fputs("usage: vlds-bare-window R G B\n", stderr);
        return 2;
    }
    BareWindow window(QColor(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3])));
    window.setGeometry(0, 0, 800, 600);
    window.show();
    return application.exec();
}
