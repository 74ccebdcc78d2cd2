#include "appearance.h"
#include "main.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

bool starting = true;

// Qt's own diagnostics stay off the terminal. A fatal one while the
// application starts means there is no screen to show the window on.
void quiet_messages(QtMsgType type, const QMessageLogContext&, const QString&)
{
    if (type != QtFatalMsg)
        return;
    std::fputs(starting ? "Tramonel no puede iniciarse: no hay ninguna pantalla gráfica disponible.\n"
                        : "Tramonel se ha detenido por un error interno de la interfaz.\n",
               stderr);
    std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(quiet_messages);
    // Dates in the file dialogs follow the Spanish interface, whatever the system.
    qputenv("LC_TIME", "es_ES.UTF-8");
    QApplication app(argc, argv);
    starting = false;
    appearance::apply(app);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tramonel.Tramonel"));

    MainDashboard window;
    window.show();
    return app.exec();
}
