// Every sample file and every kept fuzz finding through every operation that
// takes it: the input's bytes never change, the operation succeeds or fails
// with a description, and nothing half-written or temporary is left behind.

#include "pdf_fixtures.h"
#include "pdf_lock.h"
#include "pdf_merge.h"
#include "safe_write.h"
#include "sheet_layout.h"
#include "test_support.h"
#include "tramonel_error.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace {

struct Tally {
    int ok = 0;
    int refused = 0;
};

using support::bytes_of;

QStringList files_under(const QStringList& roots, const QStringList& patterns)
{
    QStringList files;
    for (const QString& root : roots) {
        QDirIterator it(root, patterns, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    files.sort();
    return files;
}

}  // namespace

class TestSweep : public QObject {
    Q_OBJECT

private:
    QStringList roots;

    // Runs `operation` on a copy of `file` in a folder of its own and checks the promises.
    void sweep(const QString& file, Tally& tally, const std::function<void(const QString& copy, const QString& folder)>& operation)
    {
        QTemporaryDir work;
        const QString copy = work.filePath(QFileInfo(file).fileName());
        QVERIFY(QFile::copy(file, copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner));
        const QByteArray before = bytes_of(copy);
        bool failed = false;
        try {
            operation(copy, work.path());
            ++tally.ok;
        } catch (const tramonel::Error& e) {
            failed = true;
            ++tally.refused;
            QVERIFY2(std::string(e.what()).size() > 10, e.what());
        }
        for (const QString& name : support::folder_entries(work.path()))
            QVERIFY2(!name.contains(QStringLiteral(".tramonel-")), qPrintable(file + QStringLiteral(": left ") + name));
        if (failed || !copy.endsWith(QLatin1String(".xlsx")))
            QVERIFY2(bytes_of(copy) == before, qPrintable(file + QStringLiteral(": input modified")));
    }

private slots:
    void initTestCase()
    {
        // The suite runs as our users do, in Spanish: numbers read from files
        // must not take the comma for the decimal separator.
        QVERIFY2(std::string(std::localeconv()->decimal_point) == ",", "the tests must run in es_ES.UTF-8");
        roots << QStringLiteral(TRAMONEL_SOURCE_DIR "/fuzz/regressions");
        if (!support::corpus_dir().isEmpty())
            roots << support::corpus_dir();
        else
            qInfo("the sample corpus (../shared/corpus) is absent: only the kept fuzz findings are swept");
    }

    void pdfs_through_merge_and_lock()
    {
        QTemporaryDir base;
        const QString valid = base.filePath(QStringLiteral("valido.pdf"));
        QVERIFY(fixtures::write_file(valid.toStdString(), fixtures::make_annotated_pdf()));
        Tally merged, locked;
        const QStringList files = files_under(roots, {QStringLiteral("*.pdf")});
        QVERIFY(!files.isEmpty());
        for (const QString& file : files) {
            sweep(file, merged, [&](const QString& copy, const QString& folder) {
                tramonel::merge_pdfs({valid.toStdString(), copy.toStdString()}, (folder + QStringLiteral("/salida.pdf")).toStdString());
                QVERIFY(support::qpdf_page_count(folder + QStringLiteral("/salida.pdf")) > 3);
            });
            sweep(file, locked, [&](const QString& copy, const QString&) { tramonel::lock_form_fields(copy.toStdString()); });
        }
        qInfo("%lld PDF: merge %d done, %d refused; lock %d done, %d refused", static_cast<long long>(files.size()), merged.ok,
              merged.refused, locked.ok, locked.refused);
    }

    void workbooks_through_the_layout()
    {
        Tally tally;
        const QStringList files = files_under(roots, {QStringLiteral("*.xlsx")});
        if (files.isEmpty())
            QSKIP("no workbook to sweep: the sample corpus (../shared/corpus) is absent and no workbook finding is kept");
        for (const QString& file : files)
            sweep(file, tally, [&](const QString& copy, const QString&) { tramonel::set_landscape_one_page_wide(copy.toStdString()); });
        qInfo("%lld workbooks: %d rewritten, %d refused", static_cast<long long>(files.size()), tally.ok, tally.refused);
    }

    // A save killed half-way (the user ends the program, the machine runs out
    // of memory) leaves nothing behind: the file being written has no name
    // until it is complete.
    void a_killed_save_leaves_nothing()
    {
        QTemporaryDir work;
        const std::string target = work.filePath(QStringLiteral("salida.pdf")).toStdString();
        {
            const int probe = ::open(work.path().toUtf8().constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            if (probe < 0)
                QSKIP("this filesystem makes no unnamed files (O_TMPFILE): the save uses a hidden name there");
            ::close(probe);
        }
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            tramonel::AtomicFile out(target);
            const std::string half(1 << 20, 'x');
            tramonel::write_at(out.fd(), half.data(), half.size(), 0);
            ::raise(SIGKILL);
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        QCOMPARE(support::folder_entries(work.path()), QStringList());
    }

    // Hostile structures fail with a description, quickly, instead of exhausting the machine.
    void hostile_structures()
    {
        QTemporaryDir work;
        // A page tree whose kids point back at the root.
        const std::string looped =
            "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n2 0 obj\n<< /Type /Pages /Count 2 /Kids [2 0 R 3 0 R] >>\n"
            "endobj\n3 0 obj\n<< /Type /Pages /Count 1 /Kids [2 0 R] >>\nendobj\ntrailer\n<< /Root 1 0 R /Size 4 >>\n%%EOF\n";
        const QString file = work.filePath(QStringLiteral("bucle.pdf"));
        QVERIFY(fixtures::write_file(file.toStdString(), looped));
        for (int op = 0; op < 2; ++op) {
            try {
                if (op == 0)
                    tramonel::merge_pdfs({file.toStdString()}, work.filePath(QStringLiteral("s.pdf")).toStdString());
                else
                    tramonel::lock_form_fields(file.toStdString());
                QFAIL("a looping page tree was accepted");
            } catch (const tramonel::Error& e) {
                QVERIFY2(QString::fromStdString(e.what()).contains(QStringLiteral("«bucle.pdf»")), e.what());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestSweep)
#include "test_sweep.moc"
