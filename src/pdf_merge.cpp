/*
 * Joins PDFs by copying the pages of each input into one in-memory document, which is saved once
 * after the last input. MuPDF failures while creating or copying become Error with a message for
 * the user.
 */
#include "pdf_merge.h"

#include "mupdf_core.h"
#include "tramonel_error.h"

namespace tramonel {

namespace {

void append_pages(pdf_document* dst, const std::string& path)
{
    mu::Document src = mu::open_document(path);
    // Zero-based and set by append_all_pages, so the message adds 1: index 0 is reported as page
    // 1.
    int failed_page = 0;
    try {
        mu::append_all_pages(dst, src.get(), failed_page);
    } catch (const mu::Failure& f) {
        throw Error("No se pudo copiar la página " + std::to_string(failed_page + 1) + " de " + quoted(path) +
                        ": el archivo está dañado.",
                    path, f.what(), f.code());
    }
}

}  // namespace

void merge_pdfs(const std::vector<std::string>& inputs, const std::string& output)
{
    if (inputs.empty())
        throw Error("No hay ningún PDF que combinar.");

    mu::Document merged;
    try {
        merged = mu::create_document();
    } catch (const mu::Failure& f) {
        throw Error("No se pudo crear el documento combinado: no hay memoria suficiente.", output, f.what(), f.code());
    }
    for (const auto& path : inputs)
        append_pages(merged.get(), path);

    mu::save_document(merged.get(), output);
}

}  // namespace tramonel
