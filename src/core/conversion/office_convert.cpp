#include "office_convert.h"

#include "office_fonts.h"

#include "preflight.h"
#include "tramonel_error.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/file.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tramonel {

namespace {

struct FileState {
    bool exists = false;
    struct stat st {};
};

FileState state_of(const std::string& path)
{
    FileState s;
    s.exists = ::stat(path.c_str(), &s.st) == 0 && S_ISREG(s.st.st_mode);
    return s;
}

bool written_since(const FileState& before, const FileState& after)
{
    if (!after.exists)
        return false;
    if (!before.exists)
        return true;
    return after.st.st_ino != before.st.st_ino || after.st.st_mtim.tv_sec != before.st.st_mtim.tv_sec ||
           after.st.st_mtim.tv_nsec != before.st.st_mtim.tv_nsec || after.st.st_size != before.st.st_size;
}

// Whether `text` is valid UTF-8.
bool is_utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8() == QByteArray::fromStdString(text);
}

// The causes that can be known before LibreOffice starts, each said plainly.
void check_before_converting(const std::string& office_file, const std::string& output_dir, const std::string& pdf)
{
    check_chosen_file(office_file, FileUse::Read, true);
    // LibreOffice reads a document's name as UTF-8: another name would reach it changed.
    if (!is_utf8(office_file))
        throw Error(Error::Kind::NameNotUtf8, office_file);
    // LibreOffice keeps a lock file beside the document, named after it with
    // 7 bytes more: past the folder's longest name it fails, though it exits 0.
    const long name_max = ::pathconf(folder_of(office_file).c_str(), _PC_NAME_MAX);
    if (display_name(office_file).size() + 7 > static_cast<size_t>(name_max > 0 ? name_max : 255))
        throw Error(Error::Kind::NameTooLong, office_file);
    if (::access(output_dir.c_str(), W_OK | X_OK) != 0)
        throw Error(Error::Kind::FolderNotWritable, output_dir, describe_errno(errno));
    if (struct stat st {}; ::stat(pdf.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw Error(Error::Kind::CannotReplace, pdf, describe_errno(EISDIR));
    if (::access(pdf.c_str(), F_OK) == 0 && ::access(pdf.c_str(), W_OK) != 0)
        throw Error(Error::Kind::CannotReplace, pdf, describe_errno(errno));
}

// LibreOffice's settings in the profile the conversion runs with. Nothing a
// document links to is fetched: pictures and other content from untrusted
// places (BlockUntrustedRefererLinks), links of Writer and Calc never
// updated, formulas never recalculated on loading (external data,
// WEBSERVICE), and no macro runs. And the PDF is a document as Word's own
// "Save as PDF" writes one: tagged (its structure and language, for
// readers of accessible documents) and with the document's headings as
// bookmarks. Where a document names none (slides without titles),
// LibreOffice names them in the language of the user's session, in Spanish
// ("Diapositiva 1", not "Slide 1") once its Spanish texts are installed
// (libreoffice-l10n-es, which the set-up and the package bring).
constexpr const char* converter_settings[] = {
    R"(<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>)",
    R"(<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>)",
    R"(<item oor:path="/org.openoffice.Office.Writer/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>0</value></prop></item>)",
    R"(<item oor:path="/org.openoffice.Office.Calc/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>1</value></prop></item>)",
    R"(<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>1</value></prop></item>)",
    R"(<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="ODFRecalcMode" oor:op="fuse"><value>1</value></prop></item>)",
    R"(<item oor:path="/org.openoffice.Office.Common/Filter/PDF/Export"><prop oor:name="UseTaggedPDF" oor:op="fuse"><value>true</value></prop></item>)",
    R"(<item oor:path="/org.openoffice.Office.Common/Filter/PDF/Export"><prop oor:name="ExportBookmarks" oor:op="fuse"><value>true</value></prop></item>)",
};

// Conversions take turns with the profile: LibreOffice started on a profile
// that another of its processes holds (a second window converting at the
// same moment) exits with status 1 at once. The turn is a lock on a file of
// the profile's folder, held until LibreOffice has exited, and released by
// the system if the process dies.
class ProfileTurn {
public:
    explicit ProfileTurn(const std::string& folder)
        : fd_(::open((folder + "/conversion.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd_ < 0)
            throw Error(Error::Kind::NoConverterProfile, folder, describe_errno(errno));
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~ProfileTurn() { ::close(fd_); }
    ProfileTurn(const ProfileTurn&) = delete;
    ProfileTurn& operator=(const ProfileTurn&) = delete;

private:
    int fd_;
};

QString profile_folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/tramonel/libreoffice");
}

// The fonts our LibreOffice draws Office's families with (office_fonts.h),
// written beside its profile when it is not there as it should be.
void write_font_config(const QString& folder)
{
    const QByteArray wanted = QByteArray::fromStdString(twin_font_config(system_font_config()));
    const QString path = folder + QStringLiteral("/fonts.conf");
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == wanted)
        return;
    existing.close();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(wanted) != wanted.size() || !file.commit())
        throw Error(Error::Kind::NoConverterProfile, folder.toStdString(), file.errorString().toStdString());
}

// The profile folder of our own under the user's cache folder, made once and
// reused: LibreOffice run with the user's own profile would hand the work to
// a LibreOffice the user has running, and close it when done. Writes the
// settings above when the profile lacks any of them (a new profile, or one
// LibreOffice rewrote). Returns the folder.
std::string ensure_converter_profile()
{
    const QString folder = profile_folder();
    const QString user = folder + QStringLiteral("/user");
    if (!QDir().mkpath(user))
        throw Error(Error::Kind::NoConverterProfile, folder.toStdString(), Detail::FolderNotCreated);
    const QString registry = user + QStringLiteral("/registrymodifications.xcu");
    QFile existing(registry);
    const QByteArray current = existing.open(QIODevice::ReadOnly) ? existing.readAll() : QByteArray();
    bool complete = !current.isEmpty();
    for (const char* item : converter_settings)
        complete = complete && current.contains(item);
    write_font_config(folder);
    if (complete)
        return folder.toStdString();
    QByteArray xcu = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                     "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    for (const char* item : converter_settings)
        xcu += QByteArray(item) + '\n';
    xcu += "</oor:items>\n";
    QSaveFile file(registry);
    if (!file.open(QIODevice::WriteOnly) || file.write(xcu) != xcu.size() || !file.commit())
        throw Error(Error::Kind::NoConverterProfile, folder.toStdString(), file.errorString().toStdString());
    return folder.toStdString();
}

std::string shown_command(const std::vector<std::string>& command)
{
    std::string text;
    for (const auto& arg : command) {
        if (arg.starts_with("-env:"))
            continue;  // our profile folder: nothing the user needs to read
        if (!text.empty())
            text += ' ';
        text += arg.find_first_of(" \"'") == std::string::npos && !arg.empty() ? arg : "«" + arg + "»";
    }
    return text;
}

// The processes of this user whose command line holds `argument`.
std::vector<pid_t> processes_naming(const std::string& argument)
{
    std::vector<pid_t> found;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = static_cast<pid_t>(entry.toInt(&number));
        if (!number || pid == ::getpid())
            continue;
        struct stat st {};
        if (::stat(("/proc/" + entry.toStdString()).c_str(), &st) != 0 || st.st_uid != ::getuid())
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        if (std::any_of(arguments.begin(), arguments.end(), [&](const QByteArray& each) { return each.toStdString() == argument; }))
            found.push_back(pid);
    }
    return found;
}

// A LibreOffice left running on our profile (its caller was killed while
// it converted) takes the next conversion over and keeps it waiting, for
// ever if it hangs. While we hold the profile's turn no conversion of ours
// runs on it, so any process of this user still on it (its command line
// names the profile) is such a leftover: it is ended, politely first.
// LibreOffice the user runs never names our profile, and is never touched.
void end_leftovers(const std::string& profile_argument)
{
    std::vector<pid_t> leftovers = processes_naming(profile_argument);
    if (leftovers.empty())
        return;
    for (const pid_t pid : leftovers)
        ::kill(pid, SIGTERM);
    // A few seconds to close; then whatever still names the profile is
    // stopped (looked for again: a number freed meanwhile may name another process).
    for (int tenths = 0; tenths < 50 && !processes_naming(profile_argument).empty(); ++tenths)
        ::usleep(100000);
    for (const pid_t pid : processes_naming(profile_argument))
        ::kill(pid, SIGKILL);
}

}  // namespace

std::string converter_font_config()
{
    return (profile_folder() + QStringLiteral("/fonts.conf")).toStdString();
}

std::string converted_pdf_path(const std::string& office_file, const std::string& output_dir)
{
    std::string name = display_name(office_file);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0)
        name.erase(dot);
    return (output_dir == "/" ? "" : output_dir) + "/" + name + ".pdf";
}

std::vector<std::string> converter_command(const std::string& office_file, const std::string& output_dir, const std::string& profile)
{
    // A relative name starting with '-' would read as an option.
    const std::string document = office_file.starts_with('-') ? "./" + office_file : office_file;
    const std::string profile_url = QUrl::fromLocalFile(QString::fromStdString(profile)).toString(QUrl::FullyEncoded).toStdString();
    return {"libreoffice", "-env:UserInstallation=" + profile_url, "--headless", "--convert-to", "pdf", document, "--outdir", output_dir};
}

void convert_with_libreoffice(const std::string& office_file, const std::string& output_dir)
{
    const std::string pdf = converted_pdf_path(office_file, output_dir);
    check_before_converting(office_file, output_dir, pdf);
    const std::string profile = ensure_converter_profile();
    const ProfileTurn turn(profile);
    const std::vector<std::string> command = converter_command(office_file, output_dir, profile);
    end_leftovers(command[1]);
    const FileState before = state_of(pdf);

    QStringList args;
    for (size_t i = 1; i < command.size(); ++i)
        args << QString::fromStdString(command[i]);
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    // Office's families drawn with their twins of the same widths, in this LibreOffice alone.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FONTCONFIG_FILE"), QString::fromStdString(converter_font_config()));
    process.setProcessEnvironment(environment);
    // Started directly, without a shell: every path is one argument as it is.
    process.start(QString::fromStdString(command[0]), args, QIODevice::NotOpen);
    if (!process.waitForStarted(-1))
        throw Error(Error::Kind::NoLibreOffice, office_file);
    process.waitForFinished(-1);

    // Killed by a signal (the kernel's out-of-memory killer sends SIGKILL):
    // directly, or through the "libreoffice" script, whose status is then 128 + the signal.
    const int status = process.exitCode();
    if (process.exitStatus() == QProcess::CrashExit || (status > 128 && status < 128 + 65))
        throw Error(Error::Kind::ConverterCrashed, office_file);
    if (process.exitCode() != 0)
        throw Error(Error::Kind::ConverterFailed, office_file, std::to_string(process.exitCode())).with_command(shown_command(command));
    if (!written_since(before, state_of(pdf)))
        throw Error(Error::Kind::NoPdfProduced, office_file);
}

}  // namespace tramonel
