/*
 * Clears the tagged mark in a PDF's catalog when no structure tree backs it, saving over the same
 * file.
 */
#include "pdf_tags.h"

#include "pdf_reread.h"
#include "pdf_save.h"

namespace tramonel {

bool unmark_untagged(const std::string& pdf) noexcept
{
    try {
        mu::Document doc = mu::open_document(pdf);
        fz_context* ctx = mu::context();
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc.get()), PDF_NAME(Root));
        pdf_obj* mark = pdf_dict_gets(ctx, root, "MarkInfo");
        // A missing MarkInfo or Marked reads as false in MuPDF, so such a file returns here,
        // before anything is written.
        if (!pdf_to_bool(ctx, pdf_dict_gets(ctx, mark, "Marked")) || pdf_is_dict(ctx, pdf_dict_gets(ctx, root, "StructTreeRoot")))
            return false;
        mu::call(pdf_dict_puts, pdf_resolve_indirect(ctx, mark), "Marked", PDF_FALSE);
        // The update builds on the bytes the document was opened from; where that cannot be done,
        // the whole file is written anew.
        if (mu::can_save_incrementally(doc.get()))
            mu::save_incremental(doc.get(), std::string_view(doc.bytes()->data(), doc.bytes()->size()), pdf);
        else
            mu::save_document(doc.get(), pdf);
        return true;
    } catch (...) {
        return false;  // the conversion's PDF stays as LibreOffice wrote it
    }
}

}  // namespace tramonel
