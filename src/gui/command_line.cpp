#include "command_line.h"

#include "panel_kit.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>


namespace {

const QString usage = QStringLiteral(
    "Uso: tramonel [OPCIÓN] [ARCHIVO...]\n"
    "Abre Tramonel con los archivos ya elegidos; nada empieza hasta que pulses el botón de la herramienta.\n"
    "\n"
    "Sin opción, la herramienta depende de los archivos:\n"
    "  un documento de Word, Excel o PowerPoint  Convertir a PDF, con el primero\n"
    "  un PDF                                    Bloquear PDF\n"
    "  varios PDF                                Combinar PDFs, en el orden dado\n"
    "\n"
    "Opciones:\n"
    "  --combinar    abre Combinar PDFs\n"
    "  --convertir   abre Convertir a PDF\n"
    "  --bloquear    abre Bloquear PDF\n"
    "  -h, --ayuda   muestra esta ayuda y termina\n");

QString absolute(const QString& argument, const QString& working_folder)
{
    if (argument.startsWith(QLatin1String("file://"))) {
        const QUrl url(argument);
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    if (tramonel::is_address(argument.toStdString()))
        return argument;
    return QFileInfo(QDir(working_folder), argument).absoluteFilePath();
}

CommandLine failure(const QString& message)
{
    CommandLine line;
    line.action = CommandLine::Action::Fail;
    line.message = message + QStringLiteral("\nUsa «tramonel --ayuda» para ver las opciones.\n");
    return line;
}

}  // namespace

CommandLine read_command_line(const QStringList& arguments, const QString& working_folder)
{
    CommandLine line;
    bool options_end = false;
    for (const QString& argument : arguments) {
        if (!options_end && argument == QLatin1String("--")) {
            options_end = true;
            continue;
        }
        if (options_end || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            line.files << absolute(argument, working_folder);
            continue;
        }
        std::optional<tramonel::Tool> named;
        if (argument == QLatin1String("--combinar"))
            named = tramonel::Tool::Merge;
        else if (argument == QLatin1String("--convertir"))
            named = tramonel::Tool::Convert;
        else if (argument == QLatin1String("--bloquear"))
            named = tramonel::Tool::Lock;
        else if (argument == QLatin1String("-h") || argument == QLatin1String("--ayuda") || argument == QLatin1String("--help")) {
            line.action = CommandLine::Action::Help;
            line.message = usage;
            return line;
        } else {
            return failure(QStringLiteral("tramonel: opción desconocida «%1».").arg(argument));
        }
        if (line.tool && *line.tool != *named)
            return failure(QStringLiteral("tramonel: elige una sola herramienta."));
        line.tool = named;
    }
    if (!line.tool && !line.files.isEmpty())
        line.tool = panel_kit::tool_for(line.files);  // none: the window says why it takes no such file
    if (line.tool && *line.tool != tramonel::Tool::Merge && line.files.size() > 1)
        line.files = line.files.mid(0, 1);
    return line;
}
