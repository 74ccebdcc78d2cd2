/*
 * Builds small PDFs with form fields in memory for tests and checks that the fields of a finished
 * file are read-only. Object bodies are kept as text in a list, changed there if a test asks, then
 * assembled into a file and, if wanted, passed through qpdf for encryption. The checks read the
 * result back with two independent readers, qpdf and poppler, so a lock that only one of them
 * honours still fails.
 */
#include "form_fixtures.h"

#include "pdf_fixtures.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QTest>

namespace forms {

using support::bytes_of;

// Position gives the object number: the first entry is object 1, so the references between bodies
// hold only while this order does.
std::vector<std::string> two_page_form_objects()
{
    // /Length counts the operators alone, without the newline before endstream: 34 for "Uno".
    auto content = [](const char* text) {
        const std::string ops = std::string("BT /F1 36 Tf 72 200 Td (") + text + ") Tj ET";
        return "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
    };
    auto widget = [](const char* name, int page) {
        return std::string("<< /Type /Annot /Subtype /Widget /FT /Tx /T (") + name + ") /V (x) /Rect [72 100 250 130] /P " +
               std::to_string(page) + " 0 R /DA (/F1 12 Tf 0 g) >>";
    };
    return {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R 9 0 R] >> >>",
            "<< /Type /Pages /Count 2 /Kids [4 0 R 6 0 R] /MediaBox [0 0 300 300] /Resources << /Font << /F1 3 0 R >> >> >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [8 0 R] >>",
            content("Uno"),
            "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Annots [9 0 R] >>",
            content("Dos"),
            widget("a", 4),
            widget("b", 6),
            "<< /Producer (prueba) >>"};
}

std::vector<std::string> two_page_form_objects(const Changes& changes)
{
    auto objects = two_page_form_objects();
    for (const auto& [index, body] : changes) {
        // Indexes are object numbers, from 1 up. With ten objects, a change to 12 makes 11 "null"
        // and puts the body in 12.
        if (static_cast<size_t>(index) > objects.size())
            objects.resize(static_cast<size_t>(index), "null");  // objects past the form's own
        objects[static_cast<size_t>(index - 1)] = body;
    }
    return objects;
}

QByteArray two_page_form(const Changes& changes)
{
    return QByteArray::fromStdString(fixtures::make_raw_pdf(two_page_form_objects(changes)));
}

QByteArray encrypted(const QByteArray& pdf, const QStringList& how, const QString& user, const QString& owner)
{
    QTemporaryDir work;
    const QString in = work.filePath(QStringLiteral("claro.pdf")), out = work.filePath(QStringLiteral("cifrado.pdf"));
    if (!fixtures::write_file(in.toStdString(), pdf.toStdString()))
        return {};
    const auto run = support::run_tool(QStringLiteral("qpdf"), QStringList{QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"),
                                                                           user, owner} +
                                                                   how + QStringList{QStringLiteral("--"), in, out});
    // qpdf exits with 3 when it wrote the output but had warnings. Any other failure gives an
    // empty array.
    return run.exit_code == 0 || run.exit_code == 3 ? bytes_of(out) : QByteArray();
}

QStringList poppler_fields(const QString& pdf, const QString& password)
{
    QStringList args{pdf};
    if (!password.isEmpty())
        args << password;
    const auto run = support::run_tool(QStringLiteral(POPPLER_FIELDS_TOOL), args, 20000);
    // This line has no tab, so verify_all_read_only finds no "1" in its second column and fails
    // showing it.
    if (run.exit_code != 0)
        return {QStringLiteral("poppler failed or timed out")};
    return QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A failed check returns from this function only; the calling test runs on.
void verify_all_read_only(const QString& locked, int expected_widgets, const QString& password)
{
    const auto fields = support::qpdf_fields(locked, password);
    QCOMPARE(fields.size(), expected_widgets);
    // Bit 1 of the field flags is ReadOnly.
    for (const auto& [name, flags, value] : fields)
        QVERIFY2(flags & 1, qPrintable(QStringLiteral("qpdf: %1 is editable").arg(name)));
    const QStringList widgets = poppler_fields(locked, password);
    QVERIFY(!widgets.isEmpty());
    for (const QString& line : widgets)
        QVERIFY2(line.section(QLatin1Char('\t'), 1, 1) == QLatin1String("1"), qPrintable(QStringLiteral("poppler: ") + line));
}

}  // namespace forms
