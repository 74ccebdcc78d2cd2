#include "appearance.h"
#include "command_line.h"
#include "main.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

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
    // The help needs no screen: it is answered before the toolkit starts.
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    if (const CommandLine asked = read_command_line(raw, QString());
        asked.action == CommandLine::Action::Help || asked.action == CommandLine::Action::Version) {
        std::fputs(asked.message.toUtf8().constData(), stdout);
        return 0;
    }

    qInstallMessageHandler(quiet_messages);
    // Dates in the file dialogs follow the Spanish interface, whatever the system.
    qputenv("LC_TIME", "es_ES.UTF-8");
    QApplication app(argc, argv);
    starting = false;
    appearance::apply(app);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tramonel.Tramonel"));

    // The toolkit has taken its own options (-platform, -style...) out by now.
    const CommandLine line = read_command_line(QApplication::arguments().mid(1), QDir::currentPath());
    if (line.action == CommandLine::Action::Fail) {
        std::fputs(line.message.toUtf8().constData(), stderr);
        return 2;
    }

    MainDashboard window;
    window.show();
    // Files from the file manager reach their tool once the window is up,
    // so that a refusal shows over it.
    if (line.tool || !line.files.isEmpty())
        QTimer::singleShot(0, &window, [&window, &line] { window.open_files(line.files, line.tool); });
    return app.exec();
}
