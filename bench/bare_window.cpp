// The reference for the start-up benchmark: a bare Qt window of Tramonel's
// size and title, nothing in it.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tramonel"));
    window.resize(850, 480);
    window.show();
    return app.exec();
}
