#pragma once

// What the program was asked on its command line: files to open (from the
// file manager, or typed), and the tool to open them in.

#include "tools.h"

#include <QString>
#include <QStringList>

struct CommandLine {
    enum class Action { Open, Help, Version, Fail };
    Action action = Action::Open;
    // The tool to open: the one an option named, else the one the files'
    // kind opens; none when neither says (then the welcome text shows, or
    // the window says why it takes no such file).
    const tools::Tool* tool = nullptr;
    // Absolute paths in the order given (a tool that takes one file refuses
    // more, as its dialog would).
    QStringList files;
    // Help, Version: what to print; Fail: what is wrong, for the standard error.
    QString message;
};

// Reads `arguments` (without the program's name, Qt's own options already
// taken out); relative paths are taken from `working_folder`, and the
// addresses of this machine's files (file:///…, file://localhost/…,
// file:/…) become their paths.
CommandLine read_command_line(const QStringList& arguments, const QString& working_folder);
