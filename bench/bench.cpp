// Benchmarks: our operations beside other tools on the same generated inputs,
// in one run. Each contender runs as its own process; we report its wall
// time, peak memory (max RSS) and output size, and our ratios.
//
//   tramonel_bench [merge|merge-forms|reread|lock|sheet|convert|startup|chains]... [--dir FOLDER] [--previous BENCH]
//
// With --previous, the same benchmark program built from earlier code runs
// each of our operations beside ours, taking turns (`./dev bench` accepts it too).
//
// Not part of the test run: timings belong here, not in tests.

#include "appearance.h"
#include "dialogs.h"
#include "main.h"
#include "pdf_fixtures.h"
#include "office_conversion.h"
#include "office_convert.h"
#include "pdf_lock.h"
#include "pdf_merge.h"
#include "sheet_layout.h"
#include "tramonel_error.h"

#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <jpeglib.h>

#include <chrono>
#include <cstdlib>
#include <unistd.h>
#include <random>
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include <csignal>
#include <xcb/xcb.h>

#include <QApplication>
#include <QPushButton>

extern char** environ;
namespace fs = std::filesystem;

namespace {

std::string self;
// With --previous PATH: the benchmark program built from earlier code, whose
// runs are measured beside ours (its own --run-* modes, same inputs).
std::string previous;

struct Result {
    std::string name;
    double seconds = 0;
    long peak_kib = 0;
    long long output_bytes = 0;
    bool ok = false;
};

// Starts `args` (program first, looked up on the search path) with its
// output discarded; 0 when it could not be started.
pid_t start_quietly(char* const* args)
{
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, args[0], &quiet, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&quiet);
    return started == 0 ? pid : 0;
}

// Runs argv[0] (found on PATH) to completion, measuring it.
Result measure(const std::string& name, const std::vector<std::string>& argv, const std::string& output,
               const std::function<void()>& setup = {})
{
    Result r;
    r.name = name;
    if (setup)
        setup();  // an operation that rewrites its input gets a fresh copy
    else
        fs::remove(output);
    // GNU time, a small process of its own, reports the contender's peak
    // memory without counting ours.
    const std::string report = (fs::temp_directory_path() / "tramonel-bench-time.txt").string();
    std::vector<std::string> full = {"/usr/bin/time", "-f", "%M", "-o", report};
    full.insert(full.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (const auto& a : full)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = start_quietly(args.data());
    if (pid <= 0)
        return r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peak_kib = std::stol("0" + fixtures::read_file(report));
    std::error_code ec;
    r.output_bytes = static_cast<long long>(fs::file_size(output, ec));
    r.ok = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || (name == "qpdf" && WEXITSTATUS(status) == 3)) && !ec;
    return r;
}

// Best of `rounds` runs (the least disturbed by the rest of the machine).
Result best_of(int rounds, const std::function<Result()>& run)
{
    Result best = run();
    for (int i = 1; i < rounds; ++i) {
        Result r = run();
        if (r.ok && (!best.ok || r.seconds < best.seconds))
            best = r;
    }
    return best;
}

// Our operation run with `args` (after the program), best of `rounds`, and,
// with --previous, the earlier code's run of the same arguments beside it
// ("…, código anterior"), the two taking turns round by round so that both
// meet the same machine. Ours comes first.
std::vector<Result> ours(int rounds, const std::string& name, const std::vector<std::string>& args, const std::string& output,
                         const std::function<void()>& setup = {})
{
    std::vector<std::string> mine = {self}, theirs = {previous};
    mine.insert(mine.end(), args.begin(), args.end());
    theirs.insert(theirs.end(), args.begin(), args.end());
    std::vector<Result> best;
    for (int round = 0; round < rounds; ++round) {
        std::vector<Result> now = {measure(name, mine, output, setup)};
        if (!previous.empty()) {
            now.push_back(measure(name, theirs, output, setup));
            now.back().name = name + ", código anterior";
        }
        if (best.empty()) {
            best = now;
            continue;
        }
        for (size_t i = 0; i < now.size(); ++i)
            if (now[i].ok && (!best[i].ok || now[i].seconds < best[i].seconds))
                best[i] = now[i];
    }
    return best;
}

void append(std::vector<Result>& to, const std::vector<Result>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

void print_table(const std::string& title, const std::vector<Result>& results, const std::string& extra = {},
                 bool memory_ratio = true)
{
    std::printf("\n%s%s\n", title.c_str(), extra.c_str());
    std::printf("| %-24s | %9s | %11s | %12s | %14s |\n", "herramienta", "tiempo s", "memoria MiB", "salida MiB",
                "Tramonel más rápido ×");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(26, '-').c_str(), std::string(11, '-').c_str(),
                std::string(13, '-').c_str(), std::string(14, '-').c_str(), std::string(16, '-').c_str());
    const Result& ours = results.front();
    for (const auto& r : results) {
        if (!r.ok) {
            std::printf("| %-24s | %9s | %11s | %12s | %14s |\n", r.name.c_str(), "falló", "-", "-", "-");
            continue;
        }
        std::printf("| %-24s | %9.2f | %11.1f | %12.1f | %14.2f |\n", r.name.c_str(), r.seconds, r.peak_kib / 1024.0,
                    r.output_bytes / 1048576.0, ours.ok ? r.seconds / ours.seconds : 0.0);
    }
    if (ours.ok && memory_ratio)
        std::printf("memoria máxima de Tramonel / tamaño de salida: %.2f\n",
                    ours.peak_kib * 1024.0 / static_cast<double>(ours.output_bytes));
}

std::vector<std::string> make_inputs(const fs::path& dir, int files, const fixtures::PdfSpec& spec)
{
    fs::create_directories(dir);
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i) {
        const fs::path p = dir / ("doc" + std::to_string(1000 + i) + ".pdf");
        if (!fs::exists(p)) {
            fixtures::PdfSpec s = spec;
            s.seed = static_cast<unsigned>(i + 1);
            s.label = "D" + std::to_string(i) + "P";
            fixtures::write_pdf(p.string(), s);
        }
        paths.push_back(p.string());
    }
    return paths;
}

// --- an image-heavy workload that looks like real documents ---------------------
//
// Each document: a photo per page (a JPEG of smooth colour with grain, as a
// camera makes), a scanned-looking greyscale strip (Flate), text in an
// embedded TrueType font (Liberation Sans), and on every page a highlight and
// a square annotation, each with its appearance stream. Two real documents
// of the sample corpus join them when it is present.

std::string jpeg_photo(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    const double a = (random() % 100) / 15.0, b = (random() % 100) / 20.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double fx = static_cast<double>(x) / width, fy = static_cast<double>(y) / height;
            const int grain = static_cast<int>(random() % 24) - 12;
            unsigned char* px = &rgb[(static_cast<size_t>(y) * width + x) * 3];
            px[0] = static_cast<unsigned char>(std::clamp(int(128 + 100 * std::sin(a * fx + b * fy)) + grain, 0, 255));
            px[1] = static_cast<unsigned char>(std::clamp(int(128 + 90 * std::cos(b * fx * fy * 3)) + grain, 0, 255));
            px[2] = static_cast<unsigned char>(std::clamp(int(110 + 80 * std::sin(a * fy + 1)) + grain, 0, 255));
        }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &rgb[static_cast<size_t>(cinfo.next_scanline) * width * 3];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string bytes(reinterpret_cast<char*>(out), out_size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

std::string make_photo_document(int pages, unsigned seed, const std::string& font_file)
{
    std::vector<std::string> objects(6);
    auto add = [&](std::string body) {
        objects.push_back(std::move(body));
        return std::to_string(objects.size()) + " 0 R";
    };
    auto stream = [](const std::string& dict, const std::string& data) {
        return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    // 1 catalog, 2 page tree, 3 font, 4 descriptor, 5 font file, 6 highlight look; pages after.
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[2] = "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 32 /LastChar 126 /Widths [" +
                 [] { std::string w; for (int i = 32; i <= 126; ++i) w += " 556"; return w; }() +
                 " ] /FontDescriptor 4 0 R /Encoding /WinAnsiEncoding >>";
    objects[3] = "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontBBox [-203 -303 1050 910] "
                 "/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 729 /StemV 80 /FontFile2 5 0 R >>";
    const std::string packed_font = fixtures::deflate(font_file);
    objects[4] = stream("/Filter /FlateDecode /Length1 " + std::to_string(font_file.size()), packed_font);
    objects[5] = stream("/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Group << /S /Transparency >> "
                        "/Resources << /ExtGState << /M << /BM /Multiply >> >> >>",
                        "/M gs 1 1 0 rg 0 0 200 20 re f");
    std::mt19937 random(seed);
    std::string kids;
    for (int p = 0; p < pages; ++p) {
        const std::string photo = add(stream("/Type /XObject /Subtype /Image /Width 1280 /Height 960 /ColorSpace /DeviceRGB "
                                             "/BitsPerComponent 8 /Filter /DCTDecode",
                                             jpeg_photo(1280, 960, seed * 1000 + static_cast<unsigned>(p))));
        std::string scan(600 * 200, '\0');
        for (size_t i = 0; i < scan.size(); ++i)
            scan[i] = static_cast<char>((i / 600) % 20 < 2 || random() % 9 == 0 ? 40 : 235);
        const std::string strip = add(stream("/Type /XObject /Subtype /Image /Width 600 /Height 200 /ColorSpace /DeviceGray "
                                             "/BitsPerComponent 8 /Filter /FlateDecode", fixtures::deflate(scan)));
        std::string text = "BT /F1 11 Tf 72 740 Td 14 TL";
        for (int line = 0; line < 12; ++line)
            text += " (Informe trimestral, pagina " + std::to_string(p + 1) + ", linea " + std::to_string(line + 1) + ") '";
        text += " ET q 468 0 0 351 72 300 cm /Im1 Do Q q 468 0 0 156 72 120 cm /Im2 Do Q";
        const std::string content = add(stream("/Filter /FlateDecode", fixtures::deflate(text)));
        const std::string square_look = add(stream("/Type /XObject /Subtype /Form /BBox [0 0 120 60]", "1 0 0 RG 2 w 1 1 118 58 re S"));
        const std::string page_ref = std::to_string(objects.size() + 3) + " 0 R";
        const std::string highlight = add("<< /Type /Annot /Subtype /Highlight /Rect [72 724 272 744] /C [1 1 0] "
                                          "/QuadPoints [72 744 272 744 72 724 272 724] /P " + page_ref + " /AP << /N 6 0 R >> >>");
        const std::string square = add("<< /Type /Annot /Subtype /Square /Rect [400 600 520 660] /C [1 0 0] /P " + page_ref +
                                       " /AP << /N " + square_look + " >> >>");
        const std::string page = add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + content +
                                     " /Resources << /Font << /F1 3 0 R >> /XObject << /Im1 " + photo + " /Im2 " + strip +
                                     " >> >> /Annots [" + highlight + " " + square + "] >>");
        kids += " " + page;
    }
    objects[1] = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + " ] >>";
    return fixtures::make_raw_pdf(objects);
}

std::vector<std::string> make_photo_inputs(const fs::path& dir)
{
    fs::create_directories(dir);
    const std::string font = fixtures::read_file("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        const fs::path p = dir / ("informe" + std::to_string(i + 1) + ".pdf");
        if (!fs::exists(p))
            fixtures::write_file(p.string(), make_photo_document(20, static_cast<unsigned>(i + 1), font));
        paths.push_back(p.string());
    }
    const fs::path corpus = TRAMONEL_CORPUS_DIR;
    for (const char* name : {"pdf/encrypted-with-images.pdf", "pdf-forms/form-filled-by-acrobat.pdf"})
        if (fs::exists(corpus / name))
            paths.push_back((corpus / name).string());
    return paths;
}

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

void bench_merge(const fs::path& root)
{
    struct Workload {
        const char* title;
        const char* folder;
        int files;
        fixtures::PdfSpec spec;
        int rounds;
    } workloads[] = {
        {"Combinar: 10 archivos grandes, 3.700 páginas", "merge-large", 10,
         {.pages = 370, .image_bytes = 27000, .compress_content = true}, 3},
        {"Combinar: 500 archivos pequeños", "merge-small", 500, {.pages = 2, .compress_content = true}, 3},
    };
    for (int k = 0; k < 3; ++k) {
        const bool photos = k == 2;
        const Workload& w = workloads[photos ? 0 : k];
        const auto inputs = photos ? make_photo_inputs(root / "merge-photos") : make_inputs(root / w.folder, w.files, w.spec);
        const std::string title = photos ? "Combinar: 10 documentos con fotos, fuentes incrustadas y anotaciones" : w.title;
        long long input_bytes = 0;
        for (const auto& p : inputs)
            input_bytes += static_cast<long long>(fs::file_size(p));
        const std::string out = (root / "merged.pdf").string();

        std::vector<std::vector<std::string>> commands;
        std::vector<std::string> merge_args = {"--run-merge", out};
        merge_args.insert(merge_args.end(), inputs.begin(), inputs.end());
        std::vector<std::string> qpdf = {"qpdf", "--empty", "--pages"};
        qpdf.insert(qpdf.end(), inputs.begin(), inputs.end());
        qpdf.insert(qpdf.end(), {"--", out});
        std::vector<std::string> unite = {"pdfunite"};
        unite.insert(unite.end(), inputs.begin(), inputs.end());
        unite.push_back(out);
        std::vector<std::string> mutool = {"mutool", "merge", "-o", out};
        mutool.insert(mutool.end(), inputs.begin(), inputs.end());

        std::vector<std::string> floor = {self, "--run-io-floor", out};
        floor.insert(floor.end(), inputs.begin(), inputs.end());

        std::vector<Result> results = ours(w.rounds, "Tramonel", merge_args, out);
        const std::pair<const char*, std::vector<std::string>*> contenders[] = {
            {"qpdf", &qpdf}, {"pdfunite", &unite}, {"mutool merge", &mutool}, {"suelo cat+fsync", &floor}};
        for (const auto& contender : contenders)
            results.push_back(best_of(w.rounds, [&] { return measure(contender.first, *contender.second, out); }));
        char extra[96];
        std::snprintf(extra, sizeof extra, " (entrada %.1f MiB, %zu archivos)", input_bytes / 1048576.0, inputs.size());
        print_table(title, results, extra);
        std::printf("Tramonel / suelo: %.2f; memoria / salida: %.2f\n", results[0].seconds / results.back().seconds,
                    results[0].peak_kib * 1024.0 / static_cast<double>(results[0].output_bytes));
        fs::remove(out);
    }

    // Hostile files: streams without "endstream" (each /Length past the end).
    // A reader that looks for each stream's end across the rest of the file
    // pays the square of its size; ours stops at the next object.
    for (const int streams : {2500, 10000}) {
        const fs::path input = root / ("sin-endstream-" + std::to_string(streams) + ".pdf");
        if (!fs::exists(input)) {
            std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>"};
            std::string parts;
            for (int i = 0; i < streams; ++i)
                parts += std::to_string(4 + i) + " 0 R ";
            objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents [" + parts + "] >>");
            for (int i = 0; i < streams; ++i)
                objects.push_back("<< /Length 999999 >>\nstream\n0 0 " + std::to_string(i % 2) + " rg " + std::to_string(i % 90) +
                                  " 10 5 5 re f\n");
            fixtures::write_file(input.string(), fixtures::make_raw_pdf(objects));
        }
        const std::string out = (root / "merged.pdf").string();
        std::vector<Result> results;
        append(results, ours(3, "Tramonel", {"--run-merge", out, input.string()}, out));
        results.push_back(best_of(3, [&] { return measure("qpdf", {"qpdf", "--warning-exit-0", "--empty", "--pages", input.string(), "--", out}, out); }));
        char extra[96];
        std::snprintf(extra, sizeof extra, " (%.2f MiB)", fs::file_size(input) / 1048576.0);
        print_table("Combinar: " + std::to_string(streams) + " flujos sin endstream", results, extra);
        fs::remove(out);
    }
}

// Shapes whose objects are read again at opening, each at two or three sizes
// (cost must grow with the size, not its square): one object stream of many
// short objects; one whose first object MuPDF cannot load (a plain null),
// so that every other one is read by us; a dictionary of long keys in
// descending order. Each merged alone, beside qpdf and mutool clean.
void bench_reread(const fs::path& root)
{
    fs::create_directories(root);
    auto page_objects = [] {
        return std::vector<std::string>{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"};
    };
    struct Shape {
        std::string title;
        std::string file;
        std::function<std::string()> make;
    };
    std::vector<Shape> shapes;
    for (const int count : {25000, 50000, 100000})
        shapes.push_back({"un flujo de " + std::to_string(count) + " objetos", "flujo-" + std::to_string(count) + ".pdf", [=, &page_objects] {
                              auto objects = page_objects();
                              std::set<int> packed;
                              for (int i = 0; i < count; ++i) {
                                  objects.push_back("<< /N " + std::to_string(i) + " >>");
                                  packed.insert(4 + i);
                              }
                              return fixtures::make_packed_pdf(objects, packed);
                          }});
    for (const int count : {2000, 4000, 8000})
        shapes.push_back({"un flujo de " + std::to_string(count) + " objetos, el primero nulo", "flujo-nulo-" + std::to_string(count) + ".pdf",
                          [=, &page_objects] {
                              auto objects = page_objects();
                              std::set<int> packed;
                              for (int i = 0; i < count; ++i) {
                                  objects.push_back(i == 0 ? "null" : "<< /N " + std::to_string(i) + " >>");
                                  packed.insert(4 + i);
                              }
                              return fixtures::make_packed_pdf(objects, packed);
                          }});
    for (const int count : {50000, 100000})
        shapes.push_back({"un diccionario de " + std::to_string(count) + " claves largas", "claves-" + std::to_string(count) + ".pdf",
                          [=, &page_objects] {
                              auto objects = page_objects();
                              std::string dict = "<< /Type /Pages /Count 1 /Kids [3 0 R]";
                              for (int i = count; i > 0; --i) {
                                  char key[160];
                                  std::snprintf(key, sizeof key, " /%0130d %d", i, i);
                                  dict += key;
                              }
                              objects[1] = dict + " >>";
                              return fixtures::make_raw_pdf(objects);
                          }});
    for (const Shape& shape : shapes) {
        const fs::path input = root / shape.file;
        if (!fs::exists(input))
            fixtures::write_file(input.string(), shape.make());
        const std::string out = (root / "merged.pdf").string();
        std::vector<Result> results;
        append(results, ours(3, "Tramonel", {"--run-merge", out, input.string()}, out));
        results.push_back(best_of(3, [&] { return measure("qpdf", {"qpdf", "--warning-exit-0", "--empty", "--pages", input.string(), "--", out}, out); }));
        results.push_back(best_of(3, [&] { return measure("mutool clean", {"mutool", "clean", input.string(), out}, out); }));
        print_table("Releer: " + shape.title, results);
        fs::remove(out);
    }
}

// One page of 25 layers, each drawing its own square; the layers' names
// carry `doc`, so no two inputs share one.
std::string make_layered_pdf(int doc)
{
    constexpr int layers = 25;
    std::vector<std::string> objects = {"", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>", "", ""};
    std::string groups, properties, content;
    for (int k = 0; k < layers; ++k) {
        const int num = 5 + k;
        objects.push_back("<< /Type /OCG /Name (Documento " + std::to_string(doc) + ", capa " + std::to_string(k + 1) + ") >>");
        groups += std::to_string(num) + " 0 R ";
        properties += "/L" + std::to_string(k) + " " + std::to_string(num) + " 0 R ";
        content += "/OC /L" + std::to_string(k) + " BDC 0 0 1 rg " + std::to_string(20 * (k % 5) + 10) + " " +
                   std::to_string(20 * (k / 5) + 10) + " 15 15 re f EMC\n";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [" + groups + "] /D << /Order [" + groups +
                 "] /OFF [5 0 R] >> >> >>";
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 120 120] /Contents 4 0 R /Resources << /Properties << " +
                 properties + ">> >> >>";
    objects[3] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream";
    return fixtures::make_raw_pdf(objects);
}

// Many inputs that each bring a form or layers: the work per input must not
// grow with what earlier inputs brought.
// A tagged document of `pages` pages: each page a heading and a paragraph,
// marked content in the structure tree (with its parent tree), and a
// bookmark per page.
std::string make_tagged_pdf(int pages)
{
    // 1 catalog, 2 page tree, 3 font, 4 structure root, 5 document element, 6 outlines, 7 parent tree;
    // then per page: page, content, heading, paragraph, bookmark.
    std::vector<std::string> objects(7);
    std::string kids, elements, nums, first_item, last_item;
    for (int p = 0; p < pages; ++p) {
        const int page = 8 + 5 * p, content = page + 1, heading = page + 2, paragraph = page + 3, item = page + 4;
        const std::string ops = "/H1 <</MCID 0>> BDC BT /F1 18 Tf 40 700 Td (Capitulo " + std::to_string(p + 1) +
                                ") Tj ET EMC /P <</MCID 1>> BDC BT /F1 11 Tf 40 660 Td (Texto del capitulo, con su parrafo de "
                                "contenido para leer.) Tj ET EMC";
        objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(content) + " 0 R /StructParents " +
                          std::to_string(p) + " /Resources << /Font << /F1 3 0 R >> >> >>");
        objects.push_back("<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream");
        objects.push_back("<< /Type /StructElem /S /H1 /P 5 0 R /Pg " + std::to_string(page) + " 0 R /K 0 >>");
        objects.push_back("<< /Type /StructElem /S /P /P 5 0 R /Pg " + std::to_string(page) + " 0 R /K 1 >>");
        objects.push_back("<< /Title (Capitulo " + std::to_string(p + 1) + ") /Parent 6 0 R" +
                          (p > 0 ? " /Prev " + std::to_string(item - 5) + " 0 R" : "") +
                          (p + 1 < pages ? " /Next " + std::to_string(item + 5) + " 0 R" : "") + " /Dest [" + std::to_string(page) +
                          " 0 R /XYZ 0 792 0] >>");
        kids += std::to_string(page) + " 0 R ";
        elements += std::to_string(heading) + " 0 R " + std::to_string(paragraph) + " 0 R ";
        nums += std::to_string(p) + " [" + std::to_string(heading) + " 0 R " + std::to_string(paragraph) + " 0 R] ";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 4 0 R /MarkInfo << /Marked true >> /Lang (es-ES) /Outlines 6 0 R >>";
    objects[1] = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] /MediaBox [0 0 612 792] >>";
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    objects[3] = "<< /Type /StructTreeRoot /K [5 0 R] /ParentTree 7 0 R /ParentTreeNextKey " + std::to_string(pages) + " >>";
    objects[4] = "<< /Type /StructElem /S /Document /P 4 0 R /K [" + elements + "] >>";
    objects[5] = "<< /Type /Outlines /First 12 0 R /Last " + std::to_string(8 + 5 * (pages - 1) + 4) + " 0 R /Count " +
                 std::to_string(pages) + " >>";
    objects[6] = "<< /Nums [" + nums + "] >>";
    return fixtures::make_raw_pdf(objects);
}

void bench_merge_forms(const fs::path& root)
{
    const fs::path dir = root / "merge-forms";
    fs::create_directories(dir);
    const fs::path form = dir / "formulario-50.pdf";
    if (!fs::exists(form))
        fixtures::write_file(form.string(), fixtures::make_form_pdf({.widgets_per_page = {14, 14, 14, 8}}));
    std::vector<std::string> layered;
    for (int i = 0; i < 400; ++i) {
        const fs::path p = dir / ("capas-" + std::to_string(1000 + i) + ".pdf");
        if (!fs::exists(p))
            fixtures::write_file(p.string(), make_layered_pdf(i));
        layered.push_back(p.string());
    }
    const std::string out = (root / "merged.pdf").string();
    std::vector<double> ours_seconds;
    auto row = [&](const std::string& name, const std::vector<std::string>& inputs) {
        std::vector<std::string> tramonel = {"--run-merge", out};
        tramonel.insert(tramonel.end(), inputs.begin(), inputs.end());
        std::vector<std::string> qpdf = {"qpdf", "--empty", "--pages"};
        qpdf.insert(qpdf.end(), inputs.begin(), inputs.end());
        qpdf.insert(qpdf.end(), {"--", out});
        std::vector<Result> results = ours(3, "Tramonel", tramonel, out);
        results.push_back(best_of(3, [&] { return measure("qpdf", qpdf, out); }));
        print_table("Combinar: " + name, results, {}, false);
        ours_seconds.push_back(results[0].seconds);
    };
    for (const int copies : {200, 800})
        row(std::to_string(copies) + " copias de un formulario de 50 campos",
            std::vector<std::string>(static_cast<size_t>(copies), form.string()));
    for (const long inputs : {100, 400})
        row(std::to_string(inputs) + " archivos de 25 capas cada uno",
            std::vector<std::string>(layered.begin(), layered.begin() + inputs));
    // Documents: 50 and 200 tagged inputs of 20 pages, each page a heading
    // and a paragraph in the structure tree and a bookmark.
    std::vector<std::string> tagged;
    for (int i = 0; i < 200; ++i) {
        const fs::path p = dir / ("etiquetado-" + std::to_string(1000 + i) + ".pdf");
        if (!fs::exists(p))
            fixtures::write_file(p.string(), make_tagged_pdf(20));
        tagged.push_back(p.string());
    }
    for (const long inputs : {50, 200})
        row(std::to_string(inputs) + " documentos etiquetados de 20 páginas, con marcadores",
            std::vector<std::string>(tagged.begin(), tagged.begin() + inputs));
    std::printf("\nTramonel, 800 / 200 formularios: %.2f; 400 / 100 archivos con capas: %.2f; 200 / 50 documentos: %.2f (lineal: 4)\n",
                ours_seconds[1] / ours_seconds[0], ours_seconds[3] / ours_seconds[2], ours_seconds[5] / ours_seconds[4]);
    fs::remove(out);
}

void bench_lock(const fs::path& root)
{
    fs::create_directories(root / "lock");
    std::vector<Result> rows;
    std::vector<double> ours_seconds, clean_seconds;
    for (int fields_per_page : {25, 50}) {
        const fs::path form = root / "lock" / ("form-" + std::to_string(fields_per_page) + ".pdf");
        if (!fs::exists(form))
            fixtures::write_file(form.string(),
                                 fixtures::make_form_pdf({.widgets_per_page = std::vector<int>(200, fields_per_page)}));
        const std::string locked = (root / "lock" / ("form-" + std::to_string(fields_per_page) + "_bloqueado_fijo.pdf")).string();
        const std::string cleaned = (root / "lock" / "clean.pdf").string();
        const std::string widgets = std::to_string(200 * fields_per_page);
        const std::vector<Result> mine = ours(3, "Tramonel, " + widgets + " campos", {"--run-lock", form.string()}, locked);
        append(rows, mine);
        ours_seconds.push_back(mine[0].seconds);
        Result c = best_of(3, [&] { return measure("mutool clean", {"mutool", "clean", form.string(), cleaned}, cleaned); });
        c.name = "mutool clean, " + widgets;
        rows.push_back(c);
        clean_seconds.push_back(c.seconds);
    }
    print_table("Bloquear: formulario de 200 páginas", rows, {}, false);
    std::printf("Tramonel / mutool clean: %.2f (5.000 campos), %.2f (10.000 campos); 10.000 / 5.000 campos: %.2f\n",
                ours_seconds[0] / clean_seconds[0], ours_seconds[1] / clean_seconds[1], ours_seconds[1] / ours_seconds[0]);

    // A form of 1,000 fields with and without its XFA (a template of about
    // 1 MB, Flate-compressed as form designers write it).
    std::vector<Result> xfa_rows;
    std::vector<double> xfa_seconds;
    for (const bool xfa : {false, true}) {
        const fs::path form = root / "lock" / (xfa ? "xfa.pdf" : "sin-xfa.pdf");
        if (!fs::exists(form)) {
            const int pages = 20, per_page = 50;
            std::vector<std::string> objects = {"", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
            std::string kids, fields, template_text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">";
            for (int p = 0; p < pages; ++p) {
                const int page = static_cast<int>(objects.size()) + 1;
                kids += std::to_string(page) + " 0 R ";
                std::string annots;
                for (int w = 0; w < per_page; ++w)
                    annots += std::to_string(page + 1 + w) + " 0 R ";
                objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
                template_text += "<subform name=\"p" + std::to_string(p) + "\" w=\"8in\" h=\"10.5in\"><pageSet/>";
                for (int w = 0; w < per_page; ++w) {
                    const std::string name = "c" + std::to_string(p * per_page + w);
                    fields += std::to_string(page + 1 + w) + " 0 R ";
                    objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + ") /V (valor) /Rect [72 " +
                                      std::to_string(40 + 14 * w) + " 300 " + std::to_string(52 + 14 * w) + "] /P " + std::to_string(page) +
                                      " 0 R /DA (/Helv 9 Tf 0 g) >>");
                    template_text += "<field name=\"" + name + "\" x=\"1in\" y=\"" + std::to_string(w * 0.2) + "in\" w=\"3in\" h=\"0.2in\">"
                                     "<ui><textEdit><border><edge stroke=\"lowered\"/></border><margin/></textEdit></ui>"
                                     "<font typeface=\"Arial\" size=\"9pt\"/><margin topInset=\"1mm\" bottomInset=\"1mm\"/>"
                                     "<para vAlign=\"middle\"/><caption reserve=\"1in\"><font typeface=\"Arial\"/><para vAlign=\"middle\"/>"
                                     "<value><text>Campo " + name + " del formulario</text></value></caption>"
                                     "<bind match=\"dataRef\" ref=\"$.datos." + name + "\"/><assist><toolTip>Escriba aquí el dato " + name +
                                     "</toolTip><speak>Dato " + name + " de la solicitud: escríbalo tal como figura en su documento de identidad, sin abreviaturas</speak></assist>"
                                     "<validate nullTest=\"error\"><message><text>El dato " + name + " es obligatorio para continuar con la solicitud; revise también los datos anteriores antes de enviarla a la sede electrónica</text></message></validate>"
                                     "<event activity=\"exit\"><script contentType=\"application/x-javascript\">"
                                     "if (this.rawValue == null) { app.alert(\"Falta el dato\"); } else { this.rawValue = this.rawValue.toUpperCase(); xfa.host.setFocus(null); }</script></event></field>";
                }
                template_text += "</subform>";
            }
            template_text += "</subform></template>";
            const std::string packed = fixtures::deflate(template_text);
            objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm " + std::to_string(objects.size() + 1) + " 0 R >>";
            objects[1] = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>";
            const int acroform = static_cast<int>(objects.size()) + 1;
            objects.push_back("<< /Fields [" + fields + "] /DR << /Font << /Helv 3 0 R >> >> /DA (/Helv 0 Tf 0 g)" +
                              (xfa ? " /XFA [(template) " + std::to_string(acroform + 1) + " 0 R]" : std::string()) + " >>");
            objects.push_back("<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed + "\nendstream");
            fixtures::write_file(form.string(), fixtures::make_raw_pdf(objects));
            std::printf("plantilla XFA: %.2f MiB\n", template_text.size() / 1048576.0);
        }
        const std::string locked = (root / "lock" / (xfa ? "xfa_bloqueado_fijo.pdf" : "sin-xfa_bloqueado_fijo.pdf")).string();
        const std::vector<Result> mine = ours(7, xfa ? "Tramonel, con XFA" : "Tramonel, sin XFA", {"--run-lock", form.string()}, locked);
        append(xfa_rows, mine);
        xfa_seconds.push_back(mine[0].seconds);
    }
    print_table("Bloquear: formulario de 1.000 campos, con y sin su XFA", xfa_rows, {}, false);
    std::printf("con XFA / sin XFA: %.2f\n", xfa_seconds[1] / xfa_seconds[0]);
}

// A workbook of three sheets of `rows` rows by ten columns of numbers and text.
void write_big_workbook(const std::string& path, int rows)
{
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string sml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
    std::string types = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + sml + "sheet.main+xml\"/>";
    std::string sheets, rels;
    std::vector<std::pair<std::string, std::string>> entries;
    for (int s = 1; s <= 3; ++s) {
        const std::string n = std::to_string(s);
        types += "<Override PartName=\"/xl/worksheets/sheet" + n + ".xml\" ContentType=\"" + sml + "worksheet+xml\"/>";
        sheets += "<sheet name=\"Hoja" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + ns +
                          "\" xmlns:r=\"" + rel + "\"><dimension ref=\"A1:J" + std::to_string(rows) + "\"/><sheetData>";
        xml.reserve(static_cast<size_t>(rows) * 420);
        for (int r = 1; r <= rows; ++r) {
            const std::string rn = std::to_string(r);
            xml += "<row r=\"" + rn + "\" spans=\"1:10\">";
            for (int c = 0; c < 10; ++c) {
                const std::string ref = std::string(1, static_cast<char>('A' + c)) + rn;
                if (c % 3 == 2)
                    xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>texto " + std::to_string(r * 7 + c) + "</t></is></c>";
                else
                    xml += "<c r=\"" + ref + "\"><v>" + std::to_string((r * 131 + c * 17) % 100000) + "." + std::to_string(c) + "</v></c>";
            }
            xml += "</row>";
        }
        xml += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>";
        entries.push_back({"xl/worksheets/sheet" + n + ".xml", std::move(xml)});
    }
    entries.insert(entries.begin(), {
        {"[Content_Types].xml", types + "</Types>"},
        {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook xmlns=\"" + ns + "\" xmlns:r=\"" + rel + "\"><sheets>" + sheets + "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels + "</Relationships>"},
    });
    fixtures::write_zip(path, entries);
}

// A workbook whose one worksheet inflates past 4 GiB (Zip64), written as a
// stream: rows are made as libzip asks for them, never held whole.
void write_huge_workbook(const std::string& path, uint64_t sheet_bytes)
{
    struct Rows {
        uint64_t wanted = 0;
        uint64_t made = 0;
        uint64_t row = 0;
        std::string pending;
        size_t served = 0;
        bool closed = false;
    } rows;
    rows.wanted = sheet_bytes;
    auto callback = [](void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) -> zip_int64_t {
        auto* r = static_cast<Rows*>(state);
        switch (cmd) {
        case ZIP_SOURCE_OPEN:
            r->pending = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
            return 0;
        case ZIP_SOURCE_READ: {
            while (r->pending.size() - r->served < len && !r->closed) {
                if (r->made >= r->wanted) {
                    r->pending += "</sheetData><pageMargins left=\"1\" right=\"1\" top=\"1\" bottom=\"1\" header=\"0.3\" "
                                  "footer=\"0.3\"/></worksheet>";
                    r->closed = true;
                    break;
                }
                const std::string n = std::to_string(++r->row);
                std::string line = "<row r=\"" + n + "\">";
                for (char c = 'A'; c <= 'J'; ++c)
                    line += std::string("<c r=\"") + c + n + "\"><v>" + n + "</v></c>";
                line += "</row>";
                r->made += line.size();
                r->pending += line;
            }
            const size_t k = std::min<size_t>(len, r->pending.size() - r->served);
            std::memcpy(data, r->pending.data() + r->served, k);
            r->served += k;
            if (r->served > (1u << 20)) {
                r->pending.erase(0, r->served);
                r->served = 0;
            }
            return static_cast<zip_int64_t>(k);
        }
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            zip_stat_init(static_cast<zip_stat_t*>(data));
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_FREE, -1);
        default:
            return -1;
        }
    };
    // Everything but the worksheet as the small workbook has it.
    const std::string small = path + ".small.xlsx";
    write_big_workbook(small, 1);
    int error = 0;
    zip_t* from = zip_open(small.c_str(), ZIP_RDONLY, &error);
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (zip_int64_t i = 0, n = zip_get_num_entries(from, 0); i < n; ++i) {
        const std::string name = zip_get_name(from, static_cast<zip_uint64_t>(i), 0);
        if (name == "xl/worksheets/sheet2.xml" || name == "xl/worksheets/sheet3.xml")
            continue;  // one sheet is enough; the workbook still lists three, so keep them small
        zip_source_t* src = name == "xl/worksheets/sheet1.xml" ? zip_source_function(zip, callback, &rows)
                                                              : zip_source_zip(zip, from, static_cast<zip_uint64_t>(i), 0, 0, -1);
        const zip_int64_t at = zip_file_add(zip, name.c_str(), src, 0);
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, 1);
    }
    // The other two sheets stay as in the small workbook.
    for (const char* name : {"xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"}) {
        const zip_int64_t i = zip_name_locate(from, name, 0);
        zip_file_add(zip, name, zip_source_zip(zip, from, static_cast<zip_uint64_t>(i), 0, 0, -1), 0);
    }
    zip_close(zip);
    zip_discard(from);
    fs::remove(small);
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

void bench_sheet(const fs::path& root)
{
    fs::create_directories(root / "sheet");
    const std::string original = (root / "sheet" / "original.xlsx").string();
    if (!fs::exists(original))
        write_big_workbook(original, 70000);
    const std::string work = (root / "sheet" / "libro.xlsx").string();
    auto fresh_copy = [&] { fs::copy_file(original, work, fs::copy_options::overwrite_existing); };
    const char* openpyxl_script =
        "import sys, openpyxl\n"
        "wb = openpyxl.load_workbook(sys.argv[1])\n"
        "for ws in wb.worksheets:\n"
        "    ws.page_setup.orientation = 'landscape'\n"
        "    ws.page_margins.left = ws.page_margins.right = 0.25\n"
        "    ws.page_margins.top = ws.page_margins.bottom = 0.5\n"
        "    ws.sheet_properties.pageSetUpPr.fitToPage = True\n"
        "    ws.page_setup.fitToWidth = 1\n"
        "    ws.page_setup.fitToHeight = 0\n"
        "wb.save(sys.argv[1])\n";
    std::vector<Result> rows;
    append(rows, ours(3, "Tramonel", {"--run-sheet", work}, work, fresh_copy));
    rows.push_back(best_of(1, [&] { return measure("openpyxl", {"/usr/bin/python3", "-c", openpyxl_script, work}, work, fresh_copy); }));
    Result floor = best_of(3, [&] { return measure("suelo zlib", {self, "--run-floor", original}, original, [] {}); });
    floor.output_bytes = 0;
    rows.push_back(floor);
    double xml_bytes = 0;
    int error = 0;
    if (zip_t* zip = zip_open(original.c_str(), ZIP_RDONLY, &error)) {
        for (zip_int64_t i = 0, n = zip_get_num_entries(zip, 0); i < n; ++i) {
            zip_stat_t st;
            if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) == 0 && std::strstr(st.name, "worksheets/"))
                xml_bytes += static_cast<double>(st.size);
        }
        zip_discard(zip);
    }
    char extra[96];
    std::snprintf(extra, sizeof extra, " (XML %.0f MiB, libro %.1f MiB)", xml_bytes / 1048576.0,
                  fs::file_size(original) / 1048576.0);
    print_table("Diseño de impresión: 3 hojas de 70.000 filas × 10 columnas", rows, extra, false);
    std::printf("Tramonel / suelo: %.2f\n", rows[0].seconds / floor.seconds);

    // A worksheet past 4 GiB: Zip64 in and out, memory bounded.
    const std::string huge = (root / "sheet" / "enorme.xlsx").string();
    if (!fs::exists(huge))
        write_huge_workbook(huge, (4ull << 30) + (256ull << 20));
    const std::string huge_work = (root / "sheet" / "enorme-copia.xlsx").string();
    std::vector<Result> huge_rows;
    huge_rows.push_back(measure("Tramonel", {self, "--run-sheet", huge_work}, huge_work,
                                [&] { fs::copy_file(huge, huge_work, fs::copy_options::overwrite_existing); }));
    Result huge_floor = measure("suelo zlib", {self, "--run-floor", huge}, huge, [] {});
    huge_floor.output_bytes = 0;
    huge_rows.push_back(huge_floor);
    print_table("Diseño de impresión: una hoja de 4,25 GiB de XML", huge_rows,
                " (libro " + std::to_string(fs::file_size(huge) >> 20) + " MiB)", false);
    fs::remove(huge_work);
}

void bench_convert(const fs::path& root)
{
    const fs::path corpus = TRAMONEL_CORPUS_DIR;
    if (!fs::exists(corpus)) {
        std::printf("\nConvertir: se omite, no está el corpus %s\n", corpus.c_str());
        return;
    }
    const fs::path work = root / "convert";
    fs::create_directories(work);
    // The first conversion makes LibreOffice's profile of our own (under the
    // cache folder, here one of the benchmark's); later ones reuse it.
    const fs::path cache = work / "cache";
    fs::remove_all(cache);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    {
        const fs::path source = corpus / "docx";
        const fs::path first = *fs::directory_iterator(source);
        const std::string copy = (work / first.filename()).string();
        const std::string pdf = (work / first.stem()).string() + ".pdf";
        auto fresh = [&] {
            fs::copy_file(first, copy, fs::copy_options::overwrite_existing);
            fs::remove(pdf);
        };
        const Result made = measure("Tramonel, primera conversión", {self, "--run-convert", copy}, pdf, fresh);
        const Result reused = best_of(3, [&] { return measure("Tramonel, conversiones siguientes", {self, "--run-convert", copy}, pdf, fresh); });
        print_table("Convertir: " + first.filename().string() + ", con la configuración propia de LibreOffice nueva y ya hecha", {made, reused});
    }
    double ours = 0, window = 0, bare = 0;
    int files = 0;
    for (const char* kind : {"docx", "pptx", "xlsx"}) {
        for (const auto& entry : fs::directory_iterator(corpus / kind)) {
            const std::string name = entry.path().filename().string();
            if (name == "encryptAES.xlsx")
                continue;  // LibreOffice cannot open it: nothing to compare
            const std::string copy = (work / name).string();
            const std::string pdf = (work / entry.path().stem()).string() + ".pdf";
            auto fresh = [&] {
                fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
                fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
                fs::remove(pdf);
            };
            const Result a = best_of(2, [&] { return measure("Tramonel", {self, "--run-convert", copy}, pdf, fresh); });
            const Result w = best_of(2, [&] { return measure("ventana", {self, "--run-convert-window", copy}, pdf, fresh); });
            const Result b = best_of(2, [&] {
                return measure("libreoffice", {"libreoffice", "--headless", "--convert-to", "pdf", copy, "--outdir", work.string()},
                               pdf, fresh);
            });
            if (!a.ok || !w.ok || !b.ok) {
                std::printf("  %s: %s\n", name.c_str(), !b.ok ? "libreoffice falló" : !a.ok ? "Tramonel falló" : "la ventana falló");
                continue;
            }
            ours += a.seconds;
            window += w.seconds;
            bare += b.seconds;
            ++files;
        }
    }
    // Each measured run of the window also starts Qt and builds the window,
    // which the user's open window has done once: measured alone, to be taken off.
    const fs::path nothing = work / "nada.pdf";
    fixtures::write_file(nothing.string(), "x");
    const Result started = best_of(3, [&] { return measure("ventana sin conversión", {self, "--run-convert-window", ""}, nothing.string(), [] {}); });
    std::printf("\nConvertir: %d documentos del corpus\n", files);
    std::printf("| camino | tiempo total s |\n|---|---|\n| Tramonel (preparación, lanzamiento, comprobación) | %.2f |\n"
                "| la ventana de Tramonel (panel de conversión, botón pulsado) | %.2f |\n"
                "| la ventana, sin su arranque (%.3f s por documento) | %.2f |\n"
                "| libreoffice --headless --convert-to pdf | %.2f |\n",
                ours, window, started.seconds, window - started.seconds * files, bare);
    std::printf("sobrecoste de Tramonel: %.1f %% (su controlador), %.1f %% (la ventana sin su arranque)\n", (ours - bare) / bare * 100.0,
                (window - started.seconds * files - bare) / bare * 100.0);
}

}  // namespace

// Milliseconds from starting `program` to the X server mapping its first
// top-level window (MapNotify on the root), or -1.
double time_to_map(xcb_connection_t* x, const std::string& program)
{
    const auto start = std::chrono::steady_clock::now();
    char* args[] = {const_cast<char*>(program.c_str()), nullptr};
    const pid_t pid = start_quietly(args);
    if (pid <= 0)
        return -1;
    double ms = -1;
    while (xcb_generic_event_t* event = xcb_wait_for_event(x)) {
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        std::free(event);
        if (mapped) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return ms;
}

// --- long chains ------------------------------------------------------------
//
// A one-page form whose outline is one chain of `n` bookmarks linked by
// /Next, as long as a file may make it: merged (after itself) and locked at
// 50,000, 100,000 and 200,000 bookmarks, beside qpdf, so that the cost per
// bookmark shows whether it stays the same as the chain grows.
std::string make_bookmarked_pdf(int n)
{
    const int first = 7;
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R /AcroForm << /Fields [5 0 R] >> >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] /MediaBox [0 0 300 300] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [5 0 R] >>",
        "<< /Length 0 >>\nstream\n\nendstream",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (campo) /Rect [10 10 100 30] /P 3 0 R >>",
        "<< /Type /Outlines /First " + std::to_string(first) + " 0 R /Last " + std::to_string(first + n - 1) + " 0 R /Count " +
            std::to_string(n) + " >>"};
    for (int i = 0; i < n; ++i) {
        std::string item = "<< /Title (M" + std::to_string(i) + ") /Parent 6 0 R /Dest [3 0 R /Fit]";
        if (i > 0)
            item += " /Prev " + std::to_string(first + i - 1) + " 0 R";
        if (i + 1 < n)
            item += " /Next " + std::to_string(first + i + 1) + " 0 R";
        objects.push_back(item + " >>");
    }
    return fixtures::make_raw_pdf(objects);
}

void bench_chains(const fs::path& root)
{
    const fs::path dir = root / "chains";
    fs::create_directories(dir);
    std::vector<Result> merges, locks;
    std::vector<std::pair<int, double>> per_thousand;
    for (const int n : {50000, 100000, 200000}) {
        const fs::path input = dir / ("marcadores-" + std::to_string(n) + ".pdf");
        if (!fs::exists(input))
            fixtures::write_file(input.string(), make_bookmarked_pdf(n));
        const std::string out = (dir / "unido.pdf").string();
        const std::string label = std::to_string(n / 1000) + ".000 marcadores";
        std::vector<Result> merged = ours(3, "Tramonel, " + label, {"--run-merge", out, input.string(), input.string()}, out);
        Result q = best_of(3, [&] {
            return measure("qpdf", {"qpdf", "--empty", "--pages", input.string(), input.string(), "--", out}, out);
        });
        q.name = "qpdf, " + label;
        per_thousand.emplace_back(n, merged[0].seconds / (n / 1000.0));
        append(merges, merged);
        merges.push_back(q);
        const std::string locked = (dir / ("marcadores-" + std::to_string(n) + "_bloqueado_fijo.pdf")).string();
        append(locks, ours(3, "Tramonel, " + label, {"--run-lock", input.string()}, locked));
    }
    print_table("Combinar: un índice de marcadores en una sola cadena, dos veces", merges, {}, false);
    print_table("Bloquear: un formulario con un índice de marcadores en una sola cadena", locks, {}, false);
    std::printf("Combinar, ms por cada 1.000 marcadores:");
    for (const auto& [n, seconds] : per_thousand)
        std::printf(" %d: %.1f;", n, seconds * 1000);
    std::printf("\n");
}

void bench_startup(const fs::path&)
{
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::printf("\nArranque: se omite, no hay pantalla X (./dev bench lo ejecuta bajo Xvfb)\n");
        xcb_disconnect(x);
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);
    // Alternated, so that both meet the same state of a shared machine.
    std::vector<double> app, bare;
    for (int round = 0; round < 21; ++round) {
        app.push_back(time_to_map(x, TRAMONEL_APP));
        bare.push_back(time_to_map(x, TRAMONEL_BARE_WINDOW));
    }
    xcb_disconnect(x);
    std::sort(app.begin(), app.end());
    std::sort(bare.begin(), bare.end());
    std::printf("\nArranque hasta la ventana mapeada (21 veces cada uno, alternados)\n");
    std::printf("| programa                 | mínimo ms | mediana ms |\n|--------------------------|-----------|------------|\n");
    std::printf("| Tramonel                 | %9.1f | %10.1f |\n", app[0], app[10]);
    std::printf("| ventana Qt vacía         | %9.1f | %10.1f |\n", bare[0], bare[10]);
    std::printf("Tramonel / ventana vacía: %.2f (mínimos), %.2f (medianas)\n", app[0] / bare[0], app[10] / bare[10]);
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

int main(int argc, char** argv)
{
    self = fs::canonical("/proc/self/exe").string();
    if (argc >= 3 && std::strcmp(argv[1], "--run-merge") == 0) {
        try {
            tramonel::merge_pdfs(std::vector<std::string>(argv + 3, argv + argc), argv[2]);
            return 0;
        } catch (...) {
            std::fprintf(stderr, "%s\n", tramonel::describe_current_exception().c_str());
            return 1;
        }
    }

    if (argc == 3 && std::strcmp(argv[1], "--run-convert-window") == 0)
        return run_convert_window(argv[0], argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--run-convert") == 0) {
        try {
            // The panel's own driver: the print layout, LibreOffice, the check of its PDF.
            tramonel::convert_office_document(argv[2]);
            return 0;
        } catch (...) {
            std::fprintf(stderr, "%s\n", tramonel::describe_current_exception().c_str());
            return 1;
        }
    }
    if (argc >= 3 && std::strcmp(argv[1], "--run-io-floor") == 0)
        return run_io_floor(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--run-floor") == 0)
        return run_floor(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--run-sheet") == 0) {
        try {
            tramonel::set_landscape_one_page_wide(argv[2]);
            return 0;
        } catch (...) {
            std::fprintf(stderr, "%s\n", tramonel::describe_current_exception().c_str());
            return 1;
        }
    }
    if (argc == 3 && std::strcmp(argv[1], "--run-lock") == 0) {
        try {
            const auto r = tramonel::lock_form_fields(argv[2]);
            std::printf("%d %s\n", r.fields_frozen(), r.output_path.c_str());
            return 0;
        } catch (...) {
            std::fprintf(stderr, "%s\n", tramonel::describe_current_exception().c_str());
            return 1;
        }
    }

    fs::path root = fs::temp_directory_path() / "tramonel-bench";
    std::vector<std::string> which;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc)
            root = argv[++i];
        else if (std::strcmp(argv[i], "--previous") == 0 && i + 1 < argc)
            previous = fs::canonical(argv[++i]).string();
        else
            which.push_back(argv[i]);
    }
    const std::map<std::string, std::function<void(const fs::path&)>> benches = {{"merge", bench_merge}, {"merge-forms", bench_merge_forms}, {"reread", bench_reread}, {"lock", bench_lock}, {"sheet", bench_sheet}, {"convert", bench_convert}, {"startup", bench_startup}, {"chains", bench_chains}};
    if (which.empty())
        for (const auto& [name, _] : benches)
            which.push_back(name);
    for (const auto& name : which) {
        auto it = benches.find(name);
        if (it == benches.end()) {
            std::fprintf(stderr, "banco desconocido: %s\n", name.c_str());
            return 2;
        }
        it->second(root);
    }
    return 0;
}
