#pragma once

// Helpers shared by the tests: independent readers (qpdf, poppler) run as
// child processes, and small file utilities.

#include <QByteArray>
#include <QDir>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>

namespace support {

struct ToolRun {
    int exit_code = -1;  // -1: did not start, crashed or timed out
    QByteArray out;
    QByteArray err;
};

ToolRun run_tool(const QString& program, const QStringList& args, int timeout_ms = 60000);

// A file's bytes (empty when it cannot be read).
QByteArray bytes_of(const QString& path);

// Every field of a PDF's form as qpdf reports it (`qpdf --json`): fully
// qualified name, field flags, value.
struct QpdfField {
    QString name;
    int flags = 0;
    QString value;
};
QList<QpdfField> qpdf_fields(const QString& pdf, const QString& password = {});

// Every object of a PDF as qpdf reads it (`qpdf --json`).
class QpdfObjects {
public:
    explicit QpdfObjects(const QString& pdf);
    // The value of the object `ref` names ("5 0 R").
    QJsonValue value(const QJsonValue& ref) const;
    // The catalog.
    QJsonValue root() const;
    // Every object, by key ("obj:5 0 R", "trailer"), each as {"value": ...}.
    const QJsonObject& all() const { return objects_; }

private:
    QJsonObject objects_;
};

// What PDFBox Preflight (libpdfbox2-java) says of `pdf` as PDF/A-1b: a
// line "The file ... is a valid PDF/A-1b file", or the faults it finds.
QString preflight(const QString& pdf);

// Page count through qpdf.
int qpdf_page_count(const QString& pdf);
// The text of each page through poppler's pdftotext, trimmed.
QStringList page_texts(const QString& pdf);
// Page `page` (1-based) rendered by poppler at a low resolution, as raw bytes.
QByteArray render_page(const QString& pdf, int page);
// How many pixels differ between two renderings of the same size (-1: sizes differ).
int differing_pixels(const QByteArray& ppm_a, const QByteArray& ppm_b);
// Page `page` rendered by MuPDF (mutool draw), as raw bytes.
QByteArray render_page_mupdf(const QString& pdf, int page);

// Which renderers pages_differ asks.
enum class Renderers { Both, Poppler, Mupdf };

// Whether `output`'s pages look like the pages of `sources`, one source after
// the other, every page of each in order (a source named twice, twice). Each
// page is drawn by the `renderers` asked, and at most `tolerance` isolated
// pixels may differ (MuPDF keeps reals in single precision: a box of
// 611.971653543307 is written as 611.9717, and a rounding step moves by a
// pixel). An encrypted source is drawn from qpdf's decrypted copy; poppler
// is no longer asked of a source once it draws nothing for one of its pages.
// Returns what differs first (or that a count differs), or an empty string.
QString pages_differ(const QStringList& sources, const QString& output, Renderers renderers = Renderers::Both, int tolerance = 0);

// Everything written to file descriptor `fd` (1 or 2) while `work` runs.
QByteArray output_of(int fd, const std::function<void()>& work);

// Names of the entries of a folder (hidden ones included).
QStringList folder_entries(const QString& folder);
// A folder for LOCPATH holding the locales es_ES.UTF-8 (A4 paper) and
// en_US.UTF-8 (US Letter), compiled once per run with localedef; empty when
// they cannot be made.
QString compiled_locales();

// Digital signatures made by the tests: a self-signed certificate
// ("prueba") in a private NSS database made once per run with certutil, and
// poppler's pdfsig to sign with it and to verify. The database's folder, or
// an empty string when it cannot be made.
QString signing_database();
// Signs `in` into `out` in a new, invisible signature field `field`.
bool add_signature(const QString& in, const QString& out, const QString& field);
// pdfsig's verdict on each signature of `pdf`, in order ("Signature is Valid.").
QStringList signature_validations(const QString& pdf);

// The shared sample corpus, or an empty string when it is absent.
QString corpus_dir();

}  // namespace support
