// The references for the start-up benchmark: a bare Qt window of Tramonel's
// size and title, nothing in it; and, with --texto, the same window showing
// Tramonel's texts in its fonts (the sidebar's title and three buttons, the
// welcome text), laid out in plain layouts, without icons, style sheets or
// the rest of the program.
#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>

namespace {

QFont arial(int points, bool bold = false)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Tramonel"));
    window.resize(850, 480);
    if (argc > 1 && std::strcmp(argv[1], "--texto") == 0) {
        auto* row = new QHBoxLayout(&window);
        auto* side = new QVBoxLayout;
        auto* title = new QLabel(QStringLiteral("Tramonel 🔒"));
        title->setFont(arial(20, true));
        side->addWidget(title);
        for (const char* text : {"Combinar PDFs", "Convertir a PDF", "Bloquear PDF"})
            side->addWidget(new QPushButton(QString::fromUtf8(text)));
        side->addStretch();
        row->addLayout(side);
        auto* welcome = new QLabel(QStringLiteral("Bienvenido a tu Tramonel\n\nSelecciona una utilidad a la izquierda para operar localmente."));
        welcome->setFont(arial(15));
        welcome->setAlignment(Qt::AlignCenter);
        welcome->setWordWrap(true);
        row->addWidget(welcome, 1);
    }
    window.show();
    return app.exec();
}
