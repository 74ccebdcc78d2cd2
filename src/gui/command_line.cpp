/*
 * Turns the program's arguments into a CommandLine: an action, a tool, and files as absolute paths
 * or addresses. One pass sorts each argument into option or file, and the first help, version or
 * faulty option ends it. If files were given but no tool, the choice is left to tools::for_files()
 * after the loop, when the whole list is known. Nothing is printed or opened here; the caller acts
 * on the result.
 */
#include "command_line.h"


#include <QDir>
#include <QFileInfo>
#include <QUrl>


namespace {

// The help, from the list of tools.
QString usage()
{
    QString text = QStringLiteral("Uso: tramonel [OPCIÓN] [ARCHIVO...]\n"
                                  "Abre Tramonel con los archivos ya elegidos; nada empieza hasta que pulses el botón de la herramienta.\n"
                                  "\n"
                                  "Sin opción, la herramienta depende de los archivos:\n");
    // A negative width pads on the right, lining up the second column; a text longer than the
    // width is not cut and pushes its row out.
    for (const tools::Tool& tool : tools::all())
        text += QStringLiteral("  %1  %2%3\n").arg(tool.files_help, -40).arg(tool.text, tool.files_note);
    text += QStringLiteral("\nOpciones:\n");
    for (const tools::Tool& tool : tools::all())
        text += QStringLiteral("  %1  abre %2\n").arg(tool.option, -12).arg(tool.text);
    text += QStringLiteral("  %1  muestra esta ayuda y termina\n").arg(QStringLiteral("-h, --ayuda"), -12);
    text += QStringLiteral("  %1  muestra la versión y termina\n").arg(QStringLiteral("--version"), -12);
    return text;
}

QString absolute(const QString& argument, const QString& working_folder)
{
    // This machine's files: no host, or "localhost".
    if (argument.startsWith(QLatin1String("file:"))) {
        QUrl url(argument);
        if (url.host() == QLatin1String("localhost"))
            url.setHost(QString());
        if (url.isLocalFile() && url.host().isEmpty())
            return url.toLocalFile();
    }
    if (tramonel::is_address(argument.toStdString()))
        return argument;
    return QFileInfo(QDir(working_folder), argument).absoluteFilePath();
}

// Starts from a fresh CommandLine, so files and tool gathered before the error are not passed on.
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
        // Only the first "--" ends the options; later ones count as files. After it, "-x.pdf" is a
        // file name too, and a lone "-" is one anywhere.
        if (!options_end && argument == QLatin1String("--")) {
            options_end = true;
            continue;
        }
        if (options_end || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            line.files << absolute(argument, working_folder);
            continue;
        }
        if (argument == QLatin1String("-h") || argument == QLatin1String("--ayuda") || argument == QLatin1String("--help")) {
            line.action = CommandLine::Action::Help;
            line.message = usage();
            return line;
        }
        if (argument == QLatin1String("--version")) {
            line.action = CommandLine::Action::Version;
            line.message = QStringLiteral("tramonel " TRAMONEL_VERSION "\n");
            return line;
        }
        // Tools are compared and returned by address, so tools::all() has to give the same lasting
        // objects at each call. Naming one tool twice is accepted.
        const tools::Tool* named = nullptr;
        for (const tools::Tool& tool : tools::all())
            if (argument == tool.option)
                named = &tool;
        if (!named)
            return failure(QStringLiteral("tramonel: opción desconocida «%1».").arg(argument));
        if (line.tool && line.tool != named)
            return failure(QStringLiteral("tramonel: elige una sola herramienta."));
        line.tool = named;
    }
    // An option's choice stands, whatever the files are.
    if (!line.tool && !line.files.isEmpty())
        line.tool = tools::for_files(line.files);  // none: the window says why it takes no such file
    return line;
}
