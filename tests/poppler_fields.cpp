// Lists the form fields of a PDF as poppler sees them, one per line:
// "<page>\t<read-only 0|1>\t<name>"; a protected file opened with the
// password given after its path. Run as a child process by the tests
// (with a time limit: some poppler versions loop on odd field trees).

#include <poppler-form.h>
#include <poppler-qt6.h>

#include <QCoreApplication>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 3)
        return 2;
    const QByteArray password = argc == 3 ? QByteArray(argv[2]) : QByteArray();
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(QString::fromLocal8Bit(argv[1]), password, password);
    if (!doc || doc->isLocked())
        return 1;
    for (int i = 0; i < doc->numPages(); ++i) {
        std::unique_ptr<Poppler::Page> page = doc->page(i);
        if (!page)
            return 1;
        for (const auto& field : page->formFields())
            std::printf("%d\t%d\t%s\n", i + 1, field->isReadOnly() ? 1 : 0, qPrintable(field->fullyQualifiedName()));
    }
    return 0;
}
