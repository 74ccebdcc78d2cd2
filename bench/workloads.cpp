/*
 * Times the program's merge, lock, print layout, conversion and start-up against other tools, and
 * prints tables and ratios. Apart from conversion and start-up, a benchmark writes its generated
 * inputs under the given root when they are not there yet, measures command lines through the
 * harness, collects the results as rows and hands them to print_table. The ratios pick results by
 * position, so the order in which rows are added matters. Several merge benchmarks write to the
 * same merged.pdf under root, so they must run one after the other. A generator that changes takes
 * effect once the file it wrote before is deleted.
 */
#include "workloads.h"

#include "harness.h"
#include "inputs.h"
#include "pdf_fixtures.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>

namespace bench {

// Measures three merges of ordinary files, then two of damaged ones. In the first three our result
// is results[0] and the disk floor is the last row, and the printed ratios depend on both places.
void bench_merge(const fs::path& root)
{
    // One generated workload: how many files of one spec go in which folder, and how many rounds
    // each contender gets. The first makes 10 files of 370 pages, the 3,700 its title announces.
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
    // The array has two entries and the loop three turns. The third, k == 2, takes the photo
    // documents instead and borrows workloads[0], from which it uses nothing but the number of
    // rounds.
    for (int k = 0; k < 3; ++k) {
        const bool photos = k == 2;
        const Workload& w = workloads[photos ? 0 : k];
        const auto inputs = photos ? make_photo_inputs(root / "merge-photos") : make_inputs(root / w.folder, w.files, w.spec);
        const std::string title = photos ? "Combinar: 10 documentos con fotos, fuentes incrustadas y anotaciones" : w.title;
        long long input_bytes = 0;
        for (const auto& p : inputs)
            input_bytes += static_cast<long long>(fs::file_size(p));
        const std::string out = (root / "merged.pdf").string();

        // Each tool wants its output elsewhere on the command line: ours right after the option,
        // qpdf after the closing "--", pdfunite last, mutool behind -o. Mixing these up could make
        // a tool take an input for its output.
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

        // The floor is run by this same executable, so its command starts with self, while
        // merge_args starts at the option and leaves the program to ours().
        std::vector<std::string> floor = {self, "--run-io-floor", out};
        floor.insert(floor.end(), inputs.begin(), inputs.end());

        std::vector<Result> results = ours(w.rounds, "Tramonel", merge_args, out);
        // The entries point to the vectors above, which must stay alive and unchanged while the
        // loop runs. The floor has to remain the last entry, because the ratio below reads it as
        // results.back().
        const std::pair<const char*, std::vector<std::string>*> contenders[] = {
            {"qpdf", &qpdf}, {"pdfunite", &unite}, {"mutool merge", &mutool}, {"suelo cat+fsync", &floor}};
        for (const auto& contender : contenders)
            results.push_back(best_of(w.rounds, [&] { return measure(contender.first, *contender.second, out); }));
        char extra[96];
        std::snprintf(extra, sizeof extra, " (entrada %.1f MiB, %zu archivos)", input_bytes / 1048576.0, inputs.size());
        print_table(title, results, extra);
        // The second figure is peak memory over output size: peak_kib is turned into bytes first,
        // so 204,800 KiB for an output of 104,857,600 bytes prints as 2.00.
        std::printf("Tramonel / suelo: %.2f; memoria / salida: %.2f\n", results[0].seconds / results.back().seconds,
                    results[0].peak_kib * 1024.0 / static_cast<double>(results[0].output_bytes));
        // A plain open-and-save of each input, one after the other: what
        // reading and writing every input costs MuPDF, which a merge does once.
        if (inputs.size() <= 10) {
            // The best time of each input is summed, not the best of whole passes. A quotient
            // below 1 means that merging took less time than saving the inputs one by one. The 500
            // small files are left out by the limit of 10.
            double cleans = 0;
            for (const std::string& input : inputs)
                cleans += best_of(w.rounds, [&] { return measure("mutool clean", {"mutool", "clean", input, out}, out); }).seconds;
            std::printf("Tramonel / suma de mutool clean de cada entrada (%.2f s): %.2f\n", cleans, results[0].seconds / cleans);
        }
        // The output goes before the next workload, which writes to the same path, so that no file
        // of an earlier turn can pass for its result.
        fs::remove(out);
    }

    // Hostile files: streams without "endstream" (each /Length past the end).
    // A reader that looks for each stream's end across the rest of the file
    // pays the square of its size; ours stops at the next object.
    for (const int streams : {2500, 10000}) {
        // The number of streams is part of the file name, so each size keeps its own file between
        // runs.
        const fs::path input = root / ("sin-endstream-" + std::to_string(streams) + ".pdf");
        if (!fs::exists(input))
            fixtures::write_file(input.string(), make_unterminated_streams_pdf(streams));
        const std::string out = (root / "merged.pdf").string();
        std::vector<Result> results;
        append(results, ours(3, "Tramonel", {"--run-merge", out, input.string()}, out));
        // These files draw warnings from qpdf, which would otherwise end with a non-zero status
        // even when it has written its output; the option makes such a run count as a success.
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
    // The three objects every simple shape starts from. A PDF object's number is its index in the
    // vector plus one, so these are 1 to 3 and the next one pushed is 4.
    auto page_objects = [] {
        return std::vector<std::string>{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"};
    };
    // A shape keeps its generator as a function, so that the costly text is built just when the
    // file is missing. The closures hold page_objects by reference, which works because they are
    // called before this function returns.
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
                              // The object pushed in turn i lands at index 3 + i and so has number
                              // 4 + i, the number entered in packed: for i = 0, index 3 and object
                              // 4. Objects 1 to 3 stay out of the set. No page refers to the added
                              // ones.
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
                                  // Only object 4, the first one packed, is null; the rest are the
                                  // same small dictionaries as in the shape before, so the two
                                  // shapes differ in that object and in their sizes.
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
                              // Counting down with zero-padded numbers gives keys of equal length
                              // in strictly descending order, without duplicates.
                              for (int i = count; i > 0; --i) {
                                  // The longest entry is a space, a slash, 130 digits, a space and
                                  // the six digits of 100000: 139 characters and the terminator,
                                  // which fit in 160. A wider pad or larger count must keep within
                                  // that.
                                  char key[160];
                                  std::snprintf(key, sizeof key, " /%0130d %d", i, i);
                                  dict += key;
                              }
                              // The long dictionary replaces object 2, the page tree's root, so it
                              // is one that a reader must go through to reach the page. It keeps
                              // /Count and /Kids, without which the page would be lost.
                              objects[1] = dict + " >>";
                              return fixtures::make_raw_pdf(objects);
                          }});
    // Pages whose objects are all in one object stream, each page's second
    // link going where the page before's first link goes (one destination
    // object for both): the copy lets each page's objects go once the page
    // is copied, and the next page asks for that destination again.
    for (const int pages : {2000, 4000})
        shapes.push_back({std::to_string(pages) + " páginas en un flujo de objetos, cada destino compartido con la página siguiente",
                          "destinos-compartidos-" + std::to_string(pages) + ".pdf", [=] {
                              // Page p: the page 3+4p, its links 4+4p and 5+4p, its destination 6+4p.
                              std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
                              std::string kids;
                              std::set<int> packed = {1, 2};
                              for (int p = 0; p < pages; ++p) {
                                  const int page = 3 + 4 * p;
                                  // The destination of the page before is at 6 + 4(p - 1), which
                                  // is page - 1. For p = 1 the page is 7, its own destination 10
                                  // and the earlier one 6. Page 0 has none before it, so both its
                                  // links go to its own destination, 6.
                                  const int earlier = p ? page - 4 + 3 : page + 3;
                                  kids += std::to_string(page) + " 0 R ";
                                  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [" + std::to_string(page + 1) +
                                                    " 0 R " + std::to_string(page + 2) + " 0 R] >>");
                                  // The first link uses the page's own destination and the second
                                  // the earlier page's. Apart from those at the two ends, a
                                  // destination is thus asked for by exactly two neighbouring
                                  // pages.
                                  objects.push_back("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest " + std::to_string(page + 3) + " 0 R >>");
                                  objects.push_back("<< /Type /Annot /Subtype /Link /Rect [20 0 30 10] /Dest " + std::to_string(earlier) + " 0 R >>");
                                  objects.push_back("[" + std::to_string(page) + " 0 R /Fit]");
                                  // The page, its two links and its destination all go into the
                                  // set; with 1 and 2 entered at the start, every object of the
                                  // file is packed.
                                  for (int i = 0; i < 4; ++i)
                                      packed.insert(page + i);
                              }
                              objects[1] = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>";
                              return fixtures::make_packed_pdf(objects, packed);
                          }});
    // A dense file: 2,000 pages and 65,000 objects, nearly all in object
    // streams, each page's 30 links going to other pages.
    shapes.push_back({"un archivo denso de 2.000 páginas y 66.000 objetos en flujos de objetos", "denso-2000.pdf",
                      [] { return make_dense_pdf(2000, 30); }});
    for (const Shape& shape : shapes) {
        const fs::path input = root / shape.file;
        // The generator runs here, and only for a file that does not exist yet; a change to a
        // shape's text needs a new file name or the old file deleted.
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

// Many inputs that each bring a form or layers: the work per input must not
// grow with what earlier inputs brought.
void bench_merge_forms(const fs::path& root)
{
    // The inputs live in their own folder, while the output below goes to merged.pdf in root
    // itself.
    const fs::path dir = root / "merge-forms";
    fs::create_directories(dir);
    const fs::path form = dir / "formulario-50.pdf";
    if (!fs::exists(form))
        fixtures::write_file(form.string(), fixtures::make_form_pdf({.widgets_per_page = {14, 14, 14, 8}}));
    std::vector<std::string> layered;
    // Adding 1000 keeps the numbers at four digits, capas-1000 to capas-1399, so the files also
    // sort by name in the order they were made. Each gets its own i, and with it layer names of
    // its own.
    for (int i = 0; i < 400; ++i) {
        const fs::path p = dir / ("capas-" + std::to_string(1000 + i) + ".pdf");
        if (!fs::exists(p))
            fixtures::write_file(p.string(), make_layered_pdf(i));
        layered.push_back(p.string());
    }
    const std::string out = (root / "merged.pdf").string();
    // Our time for each row, in the order the rows are run: 0 and 1 are the forms, 2 and 3 the
    // layers, 4 and 5 the tagged documents. The ratios at the end read these indexes, so a row
    // added in between shifts them.
    std::vector<double> ours_seconds;
    // Builds both command lines from one list of inputs, measures them, prints a table of its own
    // and records our time, results[0], for the ratios.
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
    // The same path is repeated, so every copy brings the same 50 fields (14 + 14 + 14 + 8) under
    // the same names, and the merge has to deal with the clash each time.
    for (const int copies : {200, 800})
        row(std::to_string(copies) + " copias de un formulario de 50 campos",
            std::vector<std::string>(static_cast<size_t>(copies), form.string()));
    // The smaller set is the front part of the larger one, so the two rows differ in number and
    // not in kind of input. The count must not exceed the files made above, or the range would run
    // past the end of the vector.
    for (const long inputs : {100, 400})
        row(std::to_string(inputs) + " archivos de 25 capas cada uno",
            std::vector<std::string>(layered.begin(), layered.begin() + inputs));
    // Documents: 50 and 200 tagged inputs of 20 pages, each page a heading
    // and a paragraph in the structure tree and a bookmark.
    std::vector<std::string> tagged;
    // All 200 come from the same call with the same page count; unlike the layered files, they are
    // not given a number to tell them apart.
    for (int i = 0; i < 200; ++i) {
        const fs::path p = dir / ("etiquetado-" + std::to_string(1000 + i) + ".pdf");
        if (!fs::exists(p))
            fixtures::write_file(p.string(), make_tagged_pdf(20));
        tagged.push_back(p.string());
    }
    for (const long inputs : {50, 200})
        row(std::to_string(inputs) + " documentos etiquetados de 20 páginas, con marcadores",
            std::vector<std::string>(tagged.begin(), tagged.begin() + inputs));
    // In each pair the second row has four times the inputs of the first, so work that grows in
    // step gives about 4, and work that grows with the square would approach 16.
    std::printf("\nTramonel, 800 / 200 formularios: %.2f; 400 / 100 archivos con capas: %.2f; 200 / 50 documentos: %.2f (lineal: 4)\n",
                ours_seconds[1] / ours_seconds[0], ours_seconds[3] / ours_seconds[2], ours_seconds[5] / ours_seconds[4]);
    fs::remove(out);
}

// Locks several families of forms, each at two sizes or in two variants, and prints how our time
// compares with a plain save by mutool and how it grows. Five of the six tables are filled through
// lock_beside_clean, whose returned pairs hold our seconds first and mutool's second.
void bench_lock(const fs::path& root)
{
    fs::create_directories(root / "lock");
    // Our lock of `form` (best of three, beside the earlier build's) and
    // mutool clean's plain save of it, as rows of `rows`; returns the two times.
    auto lock_beside_clean = [&](const fs::path& form, const std::string& label, std::vector<Result>& rows) {
        // The lock command gets no output path; its result is expected beside the form, with the
        // suffix before the extension: form-25.pdf gives form-25_bloqueado_fijo.pdf. The insertion
        // point counts back four characters, so the name must end in an extension as long as
        // ".pdf".
        std::string locked = form.string();
        locked.insert(locked.size() - 4, "_bloqueado_fijo");
        const std::string cleaned = (root / "lock" / "clean.pdf").string();
        const std::vector<Result> mine = ours(3, "Tramonel, " + label, {"--run-lock", form.string()}, locked);
        append(rows, mine);
        Result c = best_of(3, [&] { return measure("mutool clean", {"mutool", "clean", form.string(), cleaned}, cleaned); });
        c.name = "mutool clean, " + label;
        rows.push_back(c);
        // mine[0] is our current build's row; other rows that ours() may return reach the table
        // but not the ratios.
        return std::pair{mine[0].seconds, c.seconds};
    };

    std::vector<Result> rows;
    std::vector<std::pair<double, double>> times;
    // 200 pages of 25 and 50 fields give 5,000 and 10,000: the pages stay the same and only the
    // fields double.
    for (int fields_per_page : {25, 50}) {
        const fs::path form = root / "lock" / ("form-" + std::to_string(fields_per_page) + ".pdf");
        if (!fs::exists(form))
            fixtures::write_file(form.string(),
                                 fixtures::make_form_pdf({.widgets_per_page = std::vector<int>(200, fields_per_page)}));
        times.push_back(lock_beside_clean(form, std::to_string(200 * fields_per_page) + " campos", rows));
    }
    print_table("Bloquear: formulario de 200 páginas", rows, {}, false);
    std::printf("Tramonel / mutool clean: %.2f (5.000 campos), %.2f (10.000 campos); 10.000 / 5.000 campos: %.2f\n",
                times[0].first / times[0].second, times[1].first / times[1].second, times[1].first / times[0].first);

    // Many pages: 5,000 and 50,000 widgets on 1,363 and 13,636 pages (about
    // 3.7 a page, as long real forms have), beside mutool clean. Every walk
    // over the pages must cost the pages, not their square: ten times the
    // pages, at most about ten times the time.
    // A signed form's lock is an update appended to it, which leaves the
    // page tree as it is: the same forms, signed.
    for (const bool signed_form : {false, true}) {
        std::vector<Result> paged;
        std::vector<std::pair<double, double>> paged_times;
        for (const int widgets : {5000, 50000}) {
            // Whole-number division: 5000 * 3 / 11 is 1363 and 50000 * 3 / 11 is 13636. The texts
            // printed below have these numbers written out, so they must change together with the
            // formula.
            const int pages = widgets * 3 / 11;
            const fs::path form = root / "lock" / ((signed_form ? "firmado-" : "paginas-") + std::to_string(widgets) + ".pdf");
            if (!fs::exists(form)) {
                // Each page starts with the rounded-down share, and the first pages take one more
                // until the remainder is used up. For 5,000 widgets on 1,363 pages the share is 3,
                // which places 4,089; the other 911 go to the first 911 pages, and the sum is
                // 5,000 again.
                std::vector<int> per_page(static_cast<size_t>(pages), widgets / pages);
                for (int i = 0; i < widgets - (widgets / pages) * pages; ++i)
                    ++per_page[static_cast<size_t>(i)];
                fixtures::write_file(form.string(), fixtures::make_form_pdf({.widgets_per_page = per_page, .signed_by_hand = signed_form}));
            }
            paged_times.push_back(
                lock_beside_clean(form, std::to_string(widgets) + " campos en " + std::to_string(pages) + " páginas", paged));
        }
        print_table(signed_form ? "Bloquear: formularios firmados de muchas páginas" : "Bloquear: formularios de muchas páginas", paged, {},
                    false);
        std::printf("Tramonel / mutool clean: %.2f (5.000 campos), %.2f (50.000 campos); 50.000 / 5.000 campos: %.2f (lineal: 10)\n",
                    paged_times[0].first / paged_times[0].second, paged_times[1].first / paged_times[1].second,
                    paged_times[1].first / paged_times[0].first);
    }

    // The signed forms again, every page with a link to the last one: MuPDF
    // finds the page each link goes to as the page loads.
    std::vector<Result> linked;
    // A list of its own, because the indexes in the ratios count from the first size of this
    // family.
    std::vector<std::pair<double, double>> linked_times;
    for (const int widgets : {5000, 50000}) {
        const int pages = widgets * 3 / 11;
        const fs::path form = root / "lock" / ("firmado-enlazado-" + std::to_string(widgets) + ".pdf");
        // Here every page gets the rounded-down share of 3 and no remainder is spread, so the
        // smaller form has 4,089 widgets. The labels therefore speak of pages and not of fields.
        if (!fs::exists(form))
            fixtures::write_file(form.string(), fixtures::make_form_pdf({.widgets_per_page = std::vector<int>(static_cast<size_t>(pages), widgets / pages),
                                                                         .signed_by_hand = true,
                                                                         .link_to_last_page = true}));
        linked_times.push_back(lock_beside_clean(form, std::to_string(pages) + " páginas, un enlace a la última en cada una", linked));
    }
    print_table("Bloquear: formularios firmados de muchas páginas, con enlaces", linked, {}, false);
    std::printf("Tramonel / mutool clean: %.2f (1.363 páginas), %.2f (13.636 páginas); 13.636 / 1.363 páginas: %.2f (lineal: 10)\n",
                linked_times[0].first / linked_times[0].second, linked_times[1].first / linked_times[1].second,
                linked_times[1].first / linked_times[0].first);

    // Links naming destinations in a name tree without /Limits: 1,000 and
    // 2,000 links into 200,000 names. Only the names the lock reads may cost:
    // about what a plain save costs, and twice the links at most twice the time.
    std::vector<Result> named;
    // Three entries in the end: 1,000 links, 2,000 links, and the signed form with 2,000. The
    // growth ratio compares the first two, and the signed one is compared with mutool alone.
    std::vector<std::pair<double, double>> named_times;
    for (const int links : {1000, 2000}) {
        const fs::path form = root / "lock" / ("enlaces-" + std::to_string(links) + ".pdf");
        if (!fs::exists(form))
            fixtures::write_file(form.string(), make_named_links_pdf(200000, links, false));
        named_times.push_back(lock_beside_clean(form, std::to_string(links) + " enlaces, 200.000 nombres", named));
    }
    // The same page in a signed form, locked by an update appended to it.
    const fs::path signed_links = root / "lock" / "enlaces-firmado-2000.pdf";
    // Same names and links as the larger unsigned form, with only the signature flag changed, so a
    // difference between the two rows comes from how a signed form is locked.
    if (!fs::exists(signed_links))
        fixtures::write_file(signed_links.string(), make_named_links_pdf(200000, 2000, true));
    named_times.push_back(lock_beside_clean(signed_links, "2000 enlaces, 200.000 nombres, firmado", named));
    print_table("Bloquear: una página de enlaces a destinos con nombre (árbol sin /Limits)", named, {}, false);
    std::printf("Tramonel / mutool clean: %.2f (1.000 enlaces), %.2f (2.000 enlaces), %.2f (firmado); 2.000 / 1.000 enlaces: %.2f "
                "(lineal: 2 o menos)\n",
                named_times[0].first / named_times[0].second, named_times[1].first / named_times[1].second,
                named_times[2].first / named_times[2].second, named_times[1].first / named_times[0].first);

    // A form of 1,000 fields with and without its XFA (a template of about
    // 1 MB, Flate-compressed as form designers write it).
    std::vector<Result> xfa_rows;
    // Index 0 is the form without XFA and index 1 the one with it, as the loop visits false first;
    // the quotient at the end relies on that.
    std::vector<double> xfa_seconds;
    for (const bool xfa : {false, true}) {
        const fs::path form = root / "lock" / (xfa ? "xfa.pdf" : "sin-xfa.pdf");
        if (!fs::exists(form))
            fixtures::write_file(form.string(), make_xfa_form_pdf(xfa));
        // The expected output name is spelled out here and must match what the lock command writes
        // beside the form, as lock_beside_clean derives it for the others.
        const std::string locked = (root / "lock" / (xfa ? "xfa_bloqueado_fijo.pdf" : "sin-xfa_bloqueado_fijo.pdf")).string();
        const std::vector<Result> mine = ours(7, xfa ? "Tramonel, con XFA" : "Tramonel, sin XFA", {"--run-lock", form.string()}, locked);
        append(xfa_rows, mine);
        xfa_seconds.push_back(mine[0].seconds);
    }
    print_table("Bloquear: formulario de 1.000 campos, con y sin su XFA", xfa_rows, {}, false);
    std::printf("con XFA / sin XFA: %.2f\n", xfa_seconds[1] / xfa_seconds[0]);
}

// Measures the print layout change on a large workbook, beside openpyxl and a floor run, and then
// on a workbook with one worksheet past 4 GiB. The originals are kept for later runs and never
// handed to a command that rewrites them; those get a working copy.
void bench_sheet(const fs::path& root)
{
    fs::create_directories(root / "sheet");
    const std::string original = (root / "sheet" / "original.xlsx").string();
    if (!fs::exists(original))
        write_big_workbook(original, 70000);
    const std::string work = (root / "sheet" / "libro.xlsx").string();
    // Our command and the script both save over the file they are given, so without a new copy a
    // later round would start from a workbook already changed by the one before.
    auto fresh_copy = [&] { fs::copy_file(original, work, fs::copy_options::overwrite_existing); };
    // The same kind of change made through openpyxl: landscape, margins in inches, and one page
    // wide with any number of pages in height, which is what a fitToHeight of 0 means. The fit
    // values have no effect unless fitToPage is switched on.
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
    // A single round, unlike the three of the other rows, so this time is not a best of several.
    rows.push_back(best_of(1, [&] { return measure("openpyxl", {"/usr/bin/python3", "-c", openpyxl_script, work}, work, fresh_copy); }));
    // The floor is given the original itself and needs no copy. The path named as its output is
    // its input, whose size says nothing about the run, so output_bytes is cleared before the row
    // is added.
    Result floor = best_of(3, [&] { return measure("suelo zlib", {self, "--run-floor", original}, original, [] {}); });
    floor.output_bytes = 0;
    rows.push_back(floor);
    double xml_bytes = 0;
    int error = 0;
    // Adds up the uncompressed size of the worksheet entries for the caption. If the workbook
    // cannot be opened the sum stays 0 and the table is printed all the same.
    if (zip_t* zip = zip_open(original.c_str(), ZIP_RDONLY, &error)) {
        for (zip_int64_t i = 0, n = zip_get_num_entries(zip, 0); i < n; ++i) {
            zip_stat_t st;
            if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) == 0 && std::strstr(st.name, "worksheets/"))
                xml_bytes += static_cast<double>(st.size);
        }
        // Releases the archive without writing anything back, which is all that a read-only look
        // needs.
        zip_discard(zip);
    }
    char extra[96];
    std::snprintf(extra, sizeof extra, " (XML %.0f MiB, libro %.1f MiB)", xml_bytes / 1048576.0,
                  fs::file_size(original) / 1048576.0);
    print_table("Diseño de impresión: 3 hojas de 70.000 filas × 10 columnas", rows, extra, false);
    std::printf("Tramonel / suelo: %.2f\n", rows[0].seconds / floor.seconds);

    // A worksheet past 4 GiB: Zip64 in and out, memory bounded.
    const std::string huge = (root / "sheet" / "enorme.xlsx").string();
    // The size is 4 GiB plus 256 MiB, 4,563,402,752 bytes or 4.25 GiB. The ull suffixes are needed
    // because 4 << 30 does not fit in an int.
    if (!fs::exists(huge))
        write_huge_workbook(huge, (4ull << 30) + (256ull << 20));
    const std::string huge_work = (root / "sheet" / "enorme-copia.xlsx").string();
    std::vector<Result> huge_rows;
    // One measured run for each row, with no best of several, and called through self directly
    // rather than ours().
    huge_rows.push_back(measure("Tramonel", {self, "--run-sheet", huge_work}, huge_work,
                                [&] { fs::copy_file(huge, huge_work, fs::copy_options::overwrite_existing); }));
    Result huge_floor = measure("suelo zlib", {self, "--run-floor", huge}, huge, [] {});
    huge_floor.output_bytes = 0;
    huge_rows.push_back(huge_floor);
    print_table("Diseño de impresión: una hoja de 4,25 GiB de XML", huge_rows,
                " (libro " + std::to_string(fs::file_size(huge) >> 20) + " MiB)", false);
    // Only the working copy is removed; the huge original stays for the next run, which then need
    // not generate it.
    fs::remove(huge_work);
}

// Compares three ways to turn the corpus documents into PDF: our command, our window and bare
// LibreOffice. It first shows what a new profile costs, then sums the times of the documents that
// all three converted.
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
    // The folder must be emptied before the first conversion, or a profile left by an earlier
    // benchmark run would make it look like a later one. The variable set next replaces any value
    // it had and stays set in this process after the function returns.
    fs::remove_all(cache);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    {
        const fs::path source = corpus / "docx";
        // Takes whichever entry the system lists first, as directory order is not specified. The
        // docx folder must hold at least one file, since an iterator at its end cannot be
        // dereferenced.
        const fs::path first = *fs::directory_iterator(source);
        const std::string copy = (work / first.filename()).string();
        const std::string pdf = (work / first.stem()).string() + ".pdf";
        // Removing the PDF matters as much as renewing the copy: a file left by the run before
        // could otherwise hide a conversion that produced nothing.
        auto fresh = [&] {
            fs::copy_file(first, copy, fs::copy_options::overwrite_existing);
            fs::remove(pdf);
        };
        // Measured once and before the next line, because this run leaves the profile behind and a
        // second round would no longer be a first conversion.
        const Result made = measure("Tramonel, primera conversión", {self, "--run-convert", copy}, pdf, fresh);
        const Result reused = best_of(3, [&] { return measure("Tramonel, conversiones siguientes", {self, "--run-convert", copy}, pdf, fresh); });
        print_table("Convertir: " + first.filename().string() + ", con la configuración propia de LibreOffice nueva y ya hecha", {made, reused});
    }
    // From here on the local ours hides the harness function of that name, which is why the rows
    // below call measure with self.
    double ours = 0, window = 0, bare = 0;
    int files = 0;
    for (const char* kind : {"docx", "pptx", "xlsx"}) {
        // All kinds share one working folder and the PDF is named by stem, so a.docx and a.xlsx
        // would both give a.pdf. They are handled in turn, and fresh removes the PDF between them.
        // A missing folder makes the iterator throw.
        for (const auto& entry : fs::directory_iterator(corpus / kind)) {
            const std::string name = entry.path().filename().string();
            if (name == "encryptAES.xlsx")
                continue;  // LibreOffice cannot open it: nothing to compare
            const std::string copy = (work / name).string();
            const std::string pdf = (work / entry.path().stem()).string() + ".pdf";
            auto fresh = [&] {
                fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
                // copy_file carries over the source's permissions, so a read-only corpus file
                // would give a read-only copy that the next round could not overwrite.
                fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
                fs::remove(pdf);
            };
            const Result a = best_of(2, [&] { return measure("Tramonel", {self, "--run-convert", copy}, pdf, fresh); });
            const Result w = best_of(2, [&] { return measure("ventana", {self, "--run-convert-window", copy}, pdf, fresh); });
            const Result b = best_of(2, [&] {
                return measure("libreoffice", {"libreoffice", "--headless", "--convert-to", "pdf", copy, "--outdir", work.string()},
                               pdf, fresh);
            });
            // A document that failed in one way is left out of all three sums and of the count, so
            // the totals cover the same documents. The message names one failure, looking at
            // LibreOffice first, then our command, then the window.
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
    // No document is converted in the start-up run, so the file named as its output is put there
    // beforehand.
    fixtures::write_file(nothing.string(), "x");
    const Result started = best_of(3, [&] { return measure("ventana sin conversión", {self, "--run-convert-window", ""}, nothing.string(), [] {}); });
    std::printf("\nConvertir: %d documentos del corpus\n", files);
    std::printf("| camino | tiempo total s |\n|---|---|\n| Tramonel (preparación, lanzamiento, comprobación) | %.2f |\n"
                "| la ventana de Tramonel (panel de conversión, botón pulsado) | %.2f |\n"
                "| la ventana, sin su arranque (%.3f s por documento) | %.2f |\n"
                "| libreoffice --headless --convert-to pdf | %.2f |\n",
                ours, window, started.seconds, window - started.seconds * files, bare);
    // Overheads are relative to bare LibreOffice: 105 s against 100 s prints 5.0 %. The window's
    // start-up is taken off once per counted document, so 0.3 s over 40 documents removes 12 s
    // from its total.
    std::printf("sobrecoste de Tramonel: %.1f %% (su controlador), %.1f %% (la ventana sin su arranque)\n", (ours - bare) / bare * 100.0,
                (window - started.seconds * files - bare) / bare * 100.0);
}

// --- long chains ------------------------------------------------------------
//
// A one-page form whose outline is one chain of `n` bookmarks linked by
// /Next, as long as a file may make it: merged (after itself) and locked at
// 50,000, 100,000 and 200,000 bookmarks, beside qpdf, so that the cost per
// bookmark shows whether it stays the same as the chain grows.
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
        // The text ".000" is simply appended to n / 1000, so the label is right only for sizes
        // that are whole thousands.
        const std::string label = std::to_string(n / 1000) + ".000 marcadores";
        // The same file is given twice, to us and to qpdf, so two equal chains have to be joined
        // into one outline.
        std::vector<Result> merged = ours(3, "Tramonel, " + label, {"--run-merge", out, input.string(), input.string()}, out);
        Result q = best_of(3, [&] {
            return measure("qpdf", {"qpdf", "--empty", "--pages", input.string(), input.string(), "--", out}, out);
        });
        q.name = "qpdf, " + label;
        // Seconds per 1,000 bookmarks, printed below in milliseconds: 1.2 s at 100,000 gives 0.012
        // and prints 12.0. The divisor counts the chain once though it is merged twice, which
        // leaves the comparison between sizes unaffected.
        per_thousand.emplace_back(n, merged[0].seconds / (n / 1000.0));
        append(merges, merged);
        merges.push_back(q);
        // Must equal the name the lock command gives its result beside the input, since that
        // command is not told where to write.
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

// Measures the time until a program's window is mapped, for our application and for a bare Qt
// window with and without its texts, by watching the X server. It writes no files, so the folder
// argument goes unused.
void bench_startup(const fs::path&)
{
    // xcb_connect returns a connection object even when it fails, so the error is asked for
    // separately and the object is released on that path too.
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::printf("\nArranque: se omite, no hay pantalla X (./dev bench lo ejecuta bajo Xvfb)\n");
        xcb_disconnect(x);
        return;
    }
    // The root window of the first screen the server lists. Windows opened on another screen would
    // not be children of it and would go unnoticed.
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    // Asks for events about the root's children, among them the one sent when a child window is
    // mapped. The flush sends the buffered request to the server now, so that it is in force
    // before the first program is started.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);
    // Alternated, so that all three meet the same state of a shared machine.
    std::vector<double> app, bare, text;
    // An odd number of rounds gives a true middle value: once sorted, index 10 of 21 has ten times
    // on each side. Changing the count means changing that index and the text printed below.
    for (int round = 0; round < 21; ++round) {
        app.push_back(time_to_map(x, TRAMONEL_APP));
        bare.push_back(time_to_map(x, TRAMONEL_BARE_WINDOW));
        text.push_back(time_to_map(x, TRAMONEL_BARE_WINDOW, "--texto"));
    }
    xcb_disconnect(x);
    // Sorting comes before the table, which reads index 0 as the minimum and index 10 as the
    // median. The rounds are no longer paired afterwards, so the ratios compare those figures and
    // not single rounds.
    for (auto* times : {&app, &bare, &text})
        std::sort(times->begin(), times->end());
    std::printf("\nArranque hasta la ventana mapeada (21 veces cada uno, alternados)\n");
    std::printf("| programa                 | mínimo ms | mediana ms |\n|--------------------------|-----------|------------|\n");
    std::printf("| Tramonel                 | %9.1f | %10.1f |\n", app[0], app[10]);
    std::printf("| ventana Qt con sus textos | %9.1f | %10.1f |\n", text[0], text[10]);
    std::printf("| ventana Qt vacía         | %9.1f | %10.1f |\n", bare[0], bare[10]);
    std::printf("Tramonel / ventana con sus textos: %.2f (mínimos), %.2f (medianas); / ventana vacía: %.2f, %.2f\n",
                app[0] / text[0], app[10] / text[10], app[0] / bare[0], app[10] / bare[10]);
}

}  // namespace bench
