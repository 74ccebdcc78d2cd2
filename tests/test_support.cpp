/*
 * Runs command-line PDF and system tools as child processes and turns what they print into Qt
 * values that tests can compare. The tool calls go through run_tool, and callers reduce its result
 * to a plain value in which failure shows as -1, false, an empty value or an error text.
 * pages_differ builds on several of the other helpers: it decrypts sources, counts pages, renders
 * them with two engines and compares the bytes. The compiled locales and the signing database are
 * made on first use and kept in static temporary folders for the rest of the process.
 */
#include "test_support.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace support {

ToolRun run_tool(const QString& program, const QStringList& args, int timeout_ms)
{
    ToolRun run;
    QProcess process;
    process.start(program, args);
    // timeout_ms bounds only the run itself; the start has Qt's own default limit. The second
    // waitForFinished lets the killed child end before process is destroyed. The untouched run
    // then reports -1 with no output, even if the tool had printed something.
    if (!process.waitForStarted() || !process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    // exitCode means something only after a normal exit, so a crash becomes -1, though its output
    // is kept.
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

QByteArray bytes_of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<QpdfField> qpdf_fields(const QString& pdf, const QString& password)
{
    QStringList args{QStringLiteral("--json"), QStringLiteral("--json-key=acroform"), pdf};
    if (!password.isEmpty())
        args.prepend(QStringLiteral("--password=") + password);
    const auto run = run_tool(QStringLiteral("qpdf"), args);
    QList<QpdfField> fields;
    // Output that isn't JSON parses to a null document and ends as an empty list, the same result
    // as a form without fields. Going through QVariant turns a numeric value into text too, and
    // null into an empty string.
    for (const auto& f : QJsonDocument::fromJson(run.out).object()[QStringLiteral("acroform")].toObject()[QStringLiteral("fields")].toArray())
        fields.append({f.toObject()[QStringLiteral("fullname")].toString(), f.toObject()[QStringLiteral("fieldflags")].toInt(),
                       f.toObject()[QStringLiteral("value")].toVariant().toString()});
    return fields;
}

QpdfObjects::QpdfObjects(const QString& pdf)
{
    const auto run = run_tool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=qpdf"), pdf});
    // Element 1 of the "qpdf" array holds the object map; element 0 is a header.
    objects_ = QJsonDocument::fromJson(run.out)[QStringLiteral("qpdf")][1].toObject();
}

QJsonValue QpdfObjects::value(const QJsonValue& ref) const
{
    // "5 0 R" looks up the key "obj:5 0 R". An unknown reference, or a value that isn't a string,
    // gives Undefined instead of an error.
    return objects_[QStringLiteral("obj:") + ref.toString()][QStringLiteral("value")];
}

QJsonValue QpdfObjects::root() const
{
    return value(objects_[QStringLiteral("trailer")][QStringLiteral("value")][QStringLiteral("/Root")]);
}

QString preflight(const QString& pdf)
{
    const QString jars = QStringLiteral("/usr/share/java/");
    QStringList classpath;
    for (const char* jar : {"preflight", "pdfbox2", "fontbox2", "xmpbox", "commons-logging", "javax.activation", "jaxb-api"})
        classpath << jars + QLatin1String(jar) + QStringLiteral(".jar");
    // Only standard output is returned, so an empty string means that Java didn't start, ran out
    // of its two minutes or printed nothing there.
    return QString::fromUtf8(run_tool(QStringLiteral("java"), {QStringLiteral("-cp"), classpath.join(QLatin1Char(':')),
                                                               QStringLiteral("org.apache.pdfbox.preflight.Validator_A1b"), pdf},
                                      120000)
                                 .out);
}

int qpdf_page_count(const QString& pdf)
{
    const ToolRun run = run_tool(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), pdf});
    bool ok = false;
    const int n = run.out.trimmed().toInt(&ok);
    // Any non-zero exit gives -1, including the 3 that qpdf uses for warnings, so 0 is returned
    // only when qpdf really printed it.
    return run.exit_code == 0 && ok ? n : -1;
}

QStringList page_texts(const QString& pdf)
{
    const ToolRun run = run_tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (run.exit_code != 0)
        return {};
    // pdftotext ends each page with a form feed, so "a\fb\f" splits into "a", "b" and an empty
    // tail. Only that one piece is dropped: a blank last page stays as an empty string and the
    // list still matches the page count.
    QStringList pages = QString::fromUtf8(run.out).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    for (auto& p : pages)
        p = p.trimmed();
    return pages;
}

QByteArray render_page(const QString& pdf, int page)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("p"));
    // With -singlefile no page number is added to the name, so the image is exactly prefix plus
    // ".ppm". At 36 dpi a point is half a pixel: a 612 x 792 page becomes 306 x 396.
    const ToolRun run = run_tool(QStringLiteral("pdftoppm"),
                                 {QStringLiteral("-r"), QStringLiteral("36"), QStringLiteral("-f"), QString::number(page),
                                  QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"), pdf, prefix},
                                 8000);
    if (run.exit_code != 0)
        return {};
    QFile file(prefix + QStringLiteral(".ppm"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray render_page_mupdf(const QString& pdf, int page)
{
    const ToolRun run = run_tool(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"),
                                                            QStringLiteral("36"), QStringLiteral("-F"), QStringLiteral("ppm"),
                                                            QStringLiteral("-o"), QStringLiteral("-"), pdf, QString::number(page)});
    return run.exit_code == 0 ? run.out : QByteArray();
}

int differing_pixels(const QByteArray& a, const QByteArray& b)
{
    // Two empty renderings also give -1, so a page that neither side could draw never passes as
    // equal.
    if (a.size() != b.size() || a.isEmpty())
        return -1;
    // Both come from the same renderer with the same header; compare RGB triples.
    int differ = 0;
    for (qsizetype i = 0; i + 2 < a.size(); i += 3)
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2])
            ++differ;
    return differ;
}

QString pages_differ(const QStringList& sources, const QString& output, Renderers renderers, int tolerance)
{
    QTemporaryDir decrypted;
    int out_page = 0;
    for (const QString& source : sources) {
        QString input = source;
        // qpdf answers --is-encrypted through its exit code, 0 meaning encrypted. The copy is
        // named after the pages counted so far, which is unique because each accepted source adds
        // at least one.
        if (run_tool(QStringLiteral("qpdf"), {QStringLiteral("--is-encrypted"), source}).exit_code == 0) {
            input = decrypted.filePath(QString::number(out_page) + QStringLiteral(".pdf"));
            const ToolRun run = run_tool(QStringLiteral("qpdf"), {QStringLiteral("--decrypt"), source, input});
            // Exit code 3 means qpdf wrote the file but had warnings.
            if (run.exit_code != 0 && run.exit_code != 3)
                return QStringLiteral("qpdf cannot decrypt %1").arg(source);
        }
        const int pages = qpdf_page_count(input);
        if (pages <= 0)
            return QStringLiteral("qpdf finds no page in %1").arg(source);
        // Reset for each source. The renderer list below is rebuilt for each page, so clearing
        // this flag takes effect from the next page on.
        bool poppler_draws = renderers != Renderers::Mupdf;
        for (int p = 1; p <= pages; ++p) {
            ++out_page;
            struct Renderer {
                const char* name;
                QByteArray (*render)(const QString&, int);
                bool asked;
            };
            for (const Renderer& renderer : {Renderer{"MuPDF", &render_page_mupdf, renderers != Renderers::Poppler},
                                             Renderer{"poppler", &render_page, poppler_draws}}) {
                if (!renderer.asked)
                    continue;
                const QByteArray expected = renderer.render(input, p);
                // Only poppler is excused for drawing nothing from a source. An empty MuPDF page
                // goes on to differing_pixels, gets -1 and is reported.
                if (expected.isEmpty() && renderer.render == &render_page) {
                    poppler_draws = false;
                    continue;
                }
                const int differ = differing_pixels(expected, renderer.render(output, out_page));
                if (differ < 0 || differ > tolerance)
                    return QStringLiteral("%1: page %2 of %3 differs from page %4 of %5 (%6 pixels)")
                        .arg(QLatin1String(renderer.name)).arg(out_page).arg(output).arg(p).arg(source).arg(differ);
            }
        }
    }
    // The loop stops at the sources' last page, so extra pages in the output show up only here.
    const int pages = qpdf_page_count(output);
    return pages == out_page ? QString() : QStringLiteral("%1 has %2 pages, not %3").arg(output).arg(pages).arg(out_page);
}

QByteArray output_of(int fd, const std::function<void()>& work)
{
    QTemporaryFile sink;
    if (!sink.open())
        return QByteArrayLiteral("(cannot capture)");
    // Text already buffered must leave before the descriptor is redirected, or it would land in
    // the sink. The flush after work does the reverse, pushing its buffered text into the sink
    // before the descriptor is restored. work must return normally for that to happen.
    std::fflush(nullptr);
    const int saved = ::dup(fd);
    ::dup2(sink.handle(), fd);
    work();
    std::fflush(nullptr);
    ::dup2(saved, fd);
    ::close(saved);
    // The duplicated descriptor shares its offset with sink, which the writes have left at the
    // end.
    sink.seek(0);
    return sink.readAll();
}

QStringList folder_entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString compiled_locales()
{
    static QTemporaryDir dir;
    // Runs once, and a failure is remembered too: later calls return an empty string without
    // trying again. The slash in the output path makes localedef write a folder there instead of
    // adding to the system's archive.
    static const bool made = [] {
        for (const char* name : {"es_ES", "en_US"}) {
            const auto run = run_tool(QStringLiteral("localedef"), {QStringLiteral("-i"), QLatin1String(name), QStringLiteral("-f"),
                                                                    QStringLiteral("UTF-8"), dir.filePath(QLatin1String(name) + QStringLiteral(".UTF-8"))});
            if (run.exit_code != 0)
                return false;
        }
        return true;
    }();
    return made ? dir.path() : QString();
}

QString signing_database()
{
    static QTemporaryDir dir;
    static const bool made = [] {
        const QString db = QStringLiteral("sql:") + dir.path();
        // certutil takes its random seed from this file through -z instead of asking for
        // keystrokes. It is closed before certutil runs so that the buffered bytes are on disk.
        const QString noise = dir.filePath(QStringLiteral("ruido"));
        QFile file(noise);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(64, 'x') + QByteArray::number(qint64(::getpid()))) < 0)
            return false;
        file.close();
        // The order matters: -N creates the database that -S then stores the key and certificate
        // in. The empty password avoids a prompt.
        return run_tool(QStringLiteral("certutil"), {QStringLiteral("-N"), QStringLiteral("-d"), db, QStringLiteral("--empty-password")})
                       .exit_code == 0 &&
               run_tool(QStringLiteral("certutil"),
                        {QStringLiteral("-S"), QStringLiteral("-n"), QStringLiteral("prueba"), QStringLiteral("-s"),
                         QStringLiteral("CN=Firma de Prueba,O=Tramonel,C=ES"), QStringLiteral("-x"), QStringLiteral("-t"),
                         QStringLiteral("CT,C,C"), QStringLiteral("-k"), QStringLiteral("rsa"), QStringLiteral("-g"), QStringLiteral("2048"),
                         QStringLiteral("-v"), QStringLiteral("120"), QStringLiteral("--keyUsage"),
                         QStringLiteral("digitalSignature,nonRepudiation"), QStringLiteral("-z"), noise, QStringLiteral("-d"), db},
                        120000)
                       .exit_code == 0;
    }();
    return made ? dir.path() : QString();
}

bool add_signature(const QString& in, const QString& out, const QString& field)
{
    const QString db = signing_database();
    // Without a database pdfsig isn't run at all. The nickname must match the one given to
    // certutil in signing_database.
    return !db.isEmpty() &&
           run_tool(QStringLiteral("pdfsig"), {QStringLiteral("-nssdir"), QStringLiteral("sql:") + db, QStringLiteral("-nick"),
                                               QStringLiteral("prueba"), QStringLiteral("-add-signature"),
                                               QStringLiteral("-new-signature-field-name"), field, in, out})
                   .exit_code == 0;
}

QStringList signature_validations(const QString& pdf)
{
    QStringList verdicts;
    const auto run = run_tool(QStringLiteral("pdfsig"), {QStringLiteral("-nocert"), pdf});
    for (const QString& line : QString::fromUtf8(run.out).split(QLatin1Char('\n')))
        if (line.trimmed().startsWith(QLatin1String("- Signature Validation:")))
            verdicts << line.trimmed().mid(24);
    return verdicts;
}

QString corpus_dir()
{
    const QString dir = QStringLiteral(TRAMONEL_CORPUS_DIR);
    return QDir(dir).exists() ? dir : QString();
}

}  // namespace support
