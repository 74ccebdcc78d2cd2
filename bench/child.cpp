#include "child.h"

#include "appearance.h"
#include "dialogs.h"
#include "main.h"
#include "office_conversion.h"
#include "pdf_lock.h"
#include "pdf_merge.h"
#include "sheet_layout.h"
#include "tramonel_error.h"

#include <QApplication>
#include <QPushButton>

#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

// cat of the inputs into one file, then fsync: the least any merge must do.
int run_io_floor(int argc, char** argv)
{
    const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        return 1;
    std::vector<char> buffer(1 << 20);
    for (int i = 3; i < argc; ++i) {
        const int in = ::open(argv[i], O_RDONLY | O_CLOEXEC);
        ssize_t n = 0;
        while (in >= 0 && (n = ::read(in, buffer.data(), buffer.size())) > 0)
            if (::write(out, buffer.data(), static_cast<size_t>(n)) != n)
                return 1;
        ::close(in);
    }
    return ::fsync(out) == 0 && ::close(out) == 0 ? 0 : 1;
}

// The least any rewrite must do: inflate the worksheet parts and deflate them again.
int run_floor(const char* path)
{
    int error = 0;
    zip_t* zip = zip_open(path, ZIP_RDONLY, &error);
    if (!zip)
        return 1;
    std::vector<char> in(1 << 16), out(1 << 16);
    for (zip_int64_t i = 0, n = zip_get_num_entries(zip, 0); i < n; ++i) {
        if (std::string(zip_get_name(zip, static_cast<zip_uint64_t>(i), 0)).find("worksheets/") == std::string::npos)
            continue;
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        z_stream z{};
        deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        zip_int64_t got = 0;
        while ((got = zip_fread(file, in.data(), in.size())) > 0) {
            z.next_in = reinterpret_cast<Bytef*>(in.data());
            z.avail_in = static_cast<uInt>(got);
            do {
                z.next_out = reinterpret_cast<Bytef*>(out.data());
                z.avail_out = static_cast<uInt>(out.size());
                deflate(&z, Z_NO_FLUSH);
            } while (z.avail_out == 0);
        }
        int rc = Z_OK;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = static_cast<uInt>(out.size());
            rc = deflate(&z, Z_FINISH);
        } while (rc != Z_STREAM_END);
        deflateEnd(&z);
        zip_fclose(file);
    }
    zip_discard(zip);
    return 0;
}

// The conversion as the window runs it: the real window, offscreen, the
// document handed over as from the file manager, the panel's button pressed.
int run_convert_window(char* program, const char* document)
{
    int qt_argc = 3;
    char platform[] = "-platform", offscreen[] = "offscreen";
    char* qt_argv[] = {program, platform, offscreen, nullptr};
    QApplication app(qt_argc, qt_argv);
    appearance::apply(app);
    dialogs::set_recording(true);
    MainDashboard window;
    window.show();
    if (*document == '\0')
        return 0;  // the window alone: what each measured run pays before the click
    window.open_files({QString::fromLocal8Bit(document)});
    auto* run = window.findChild<QPushButton*>(QStringLiteral("btn_run"));
    if (!run || !run->isEnabled())
        return 1;
    run->click();
    const QList<dialogs::ShownBox> boxes = dialogs::recorded_boxes();
    return boxes.size() == 1 && boxes[0].title == QStringLiteral("Éxito") ? 0 : 1;
}

// Our operations, each a child mode: what it is called with, and the run.
struct Mode {
    const char* name;
    int min_args;  // after the mode's name
    int max_args;  // -1: any number
    std::function<int(int argc, char** argv)> run;  // argv[2] is its first argument
};

const Mode modes[] = {
    {"--run-merge", 1, -1,
     [](int argc, char** argv) {
         tramonel::merge_pdfs(std::vector<std::string>(argv + 3, argv + argc), argv[2]);
         return 0;
     }},
    {"--run-lock", 1, 1,
     [](int, char** argv) {
         const auto r = tramonel::lock_form_fields(argv[2]);
         std::printf("%d %s\n", r.fields_frozen(), r.output_path.c_str());
         return 0;
     }},
    {"--run-sheet", 1, 1,
     [](int, char** argv) {
         tramonel::set_landscape_one_page_wide(argv[2]);
         return 0;
     }},
    // The panel's own driver: the print layout, LibreOffice, the check of its PDF.
    {"--run-convert", 1, 1,
     [](int, char** argv) {
         tramonel::convert_office_document(argv[2]);
         return 0;
     }},
    {"--run-convert-window", 1, 1, [](int, char** argv) { return run_convert_window(argv[0], argv[2]); }},
    {"--run-io-floor", 1, -1, run_io_floor},
    {"--run-floor", 1, 1, [](int, char** argv) { return run_floor(argv[2]); }},
};

}  // namespace

std::optional<int> run_child(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    for (const Mode& mode : modes) {
        const int args = argc - 2;
        if (std::strcmp(argv[1], mode.name) != 0 || args < mode.min_args || (mode.max_args >= 0 && args > mode.max_args))
            continue;
        try {
            return mode.run(argc, argv);
        } catch (...) {
            std::fprintf(stderr, "%s\n", tramonel::describe_current_exception().c_str());
            return 1;
        }
    }
    return std::nullopt;
}

}  // namespace bench
