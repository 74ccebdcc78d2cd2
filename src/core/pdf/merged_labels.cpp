#include "merged_labels.h"

#include "pdf_name_trees.h"
#include "pdf_reread.h"

#include <algorithm>
#include <cstdint>

namespace tramonel::merge {

using mu::call;
using mu::Obj;

void MergedLabels::after_pages(InputContext& input)
{
    Copier& copier = input.copier;
    const int first_page = input.first_page;
    const int pages = input.page_count;
    fz_context* ctx = mu::context();
    pdf_obj* catalog = pdf_dict_get(ctx, pdf_trailer(ctx, copier.source()), PDF_NAME(Root));
    pdf_obj* labels = pdf_dict_gets(ctx, catalog, "PageLabels");
    std::vector<std::pair<int, Obj>> ranges;
    // Labels holding a number past what MuPDF writes were left out of the
    // catalog as the file was opened: the pages are numbered plainly.
    bool odd_start = false;
    try {
        if (pdf_is_indirect(ctx, catalog))
            mu::settle_entries(input.source, pdf_to_num(ctx, catalog), {"PageLabels"});
        if (pdf_is_indirect(ctx, labels))
            mu::settle_object(input.source, pdf_to_num(ctx, labels));
    } catch (const mu::Loss&) {
        odd_start = true;
    }
    for (const auto& [key, value] : tree_entries(labels, PDF_NAME(Nums))) {
        pdf_obj* style = pdf_resolve_indirect(ctx, value);
        if (!pdf_is_int(ctx, key) || pdf_to_int(ctx, key) < 0 || pdf_to_int(ctx, key) >= pages || !pdf_is_dict(ctx, style))
            continue;
        Obj copied(call(pdf_new_dict, copier.output(), 3));
        for (const char* entry : {"S", "P"})  // numbering style, prefix
            if (pdf_obj* part = pdf_resolve_indirect(ctx, pdf_dict_gets(ctx, style, entry)); part && !pdf_is_dict(ctx, part) &&
                                                                                               !pdf_is_array(ctx, part)) {
                Obj kept = copier.copy(part);
                call(pdf_dict_puts, copied.get(), entry, kept.get());
            }
        // The first number, within what the format allows: 1 at least (the
        // default, left unwritten), and what 32 bits hold at most; one
        // outside them is brought within, and the user told.
        pdf_obj* first = pdf_resolve_indirect(ctx, pdf_dict_gets(ctx, style, "St"));
        const double number = pdf_is_int(ctx, first) ? static_cast<double>(pdf_to_int64(ctx, first)) : pdf_is_real(ctx, first) ? pdf_to_real(ctx, first) : 1;
        if (number >= 2)
            call(pdf_dict_puts_drop, copied.get(), "St", call(pdf_new_int, static_cast<int64_t>(std::min<double>(number, INT32_MAX))));
        odd_start |= number < 1 || number > INT32_MAX;
        ranges.emplace_back(pdf_to_int(ctx, key), std::move(copied));
    }
    if (odd_start)
        odd_start_inputs_.push_back(input.path);
    any_ |= !ranges.empty();
    std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (ranges.empty() || ranges.front().first != 0) {
        // Plain page numbers where the input says nothing.
        Obj plain(call(pdf_new_dict, copier.output(), 1));
        call(pdf_dict_put, plain.get(), PDF_NAME(S), PDF_NAME(D));
        ranges.insert(ranges.begin(), {0, std::move(plain)});
    }
    for (auto& [start, style] : ranges)
        if (starts_.empty() || starts_.back() != first_page + start) {
            starts_.push_back(first_page + start);
            styles_.push_back(std::move(style));
        }
}

void MergedLabels::finish(pdf_document* out, pdf_obj* root)
{
    if (!any_)
        return;
    std::vector<std::pair<int64_t, Obj>> entries;
    for (size_t i = 0; i < starts_.size(); ++i)
        entries.emplace_back(starts_[i], Obj(pdf_keep_obj(mu::context(), styles_[i].get())));
    Obj labels = number_tree(out, std::move(entries));
    call(pdf_dict_puts, root, "PageLabels", labels.get());
}

}  // namespace tramonel::merge
