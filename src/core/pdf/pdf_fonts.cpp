/*
 * Scans the PDF's whole object table for font dictionaries, without walking pages, and collects
 * their /BaseFont names through a sorted set.
 */
#include "pdf_fonts.h"

#include "pdf_reread.h"

#include <set>

namespace tramonel {

std::vector<std::string> font_names(const std::string& path)
{
    std::set<std::string> names;
    try {
        mu::Document doc = mu::open_document(path);
        fz_context* ctx = mu::context();
        // Every object once, wherever it is used (pages, forms, annotations).
        for (int num = 1, count = mu::call(pdf_xref_len, doc.get()); num < count; ++num) {
            mu::Obj ref(mu::call(pdf_new_indirect, doc.get(), num, 0));
            pdf_obj* obj = pdf_resolve_indirect(ctx, ref.get());
            // A font without a /BaseFont name, as Type 3 fonts are, adds nothing.
            if (pdf_is_dict(ctx, obj) && pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Font)))
                if (pdf_obj* base = pdf_dict_get(ctx, obj, PDF_NAME(BaseFont)); pdf_is_name(ctx, base))
                    names.insert(pdf_to_name(ctx, base));
        }
    } catch (...) {
        // Any failure, a password or a file with no pages included, also drops the names already
        // gathered.
        return {};
    }
    // In byte order, not the order of the objects.
    return {names.begin(), names.end()};
}

}  // namespace tramonel
