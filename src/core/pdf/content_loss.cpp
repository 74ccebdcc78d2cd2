#include "content_loss.h"

#include "pdf_repair.h"

#include <cstring>
#include <vector>

namespace tramonel::mu {

namespace {

void ignore_message(void*, const char*) {}

thread_local bool name_was_cut = false;

void note_cut_names(void*, const char* message)
{
    if (std::strncmp(message, "name is too long", 16) == 0)
        name_was_cut = true;
}

}  // namespace

LossWatch::LossWatch()
{
    fz_context* ctx = context();
    fz_flush_warnings(ctx);  // MuPDF skips a warning equal to the last one it passed on
    name_was_cut = false;
    fz_set_warning_callback(ctx, note_cut_names, nullptr);
}

LossWatch::~LossWatch()
{
    fz_context* ctx = context();
    fz_flush_warnings(ctx);
    fz_set_warning_callback(ctx, ignore_message, nullptr);
}

void LossWatch::check() const
{
    if (name_was_cut)
        throw Loss("un nombre de más de 127 bytes");
}

void settle_or_refuse(const Document& doc, int num)
{
    if (!settle_object(doc, num))
        throw Loss("el objeto " + std::to_string(num) + ", que no se puede leer");
}

void check_name(pdf_obj* obj)
{
    fz_context* ctx = context();
    if (pdf_is_name(ctx, obj) && pdf_to_name(ctx, obj)[0] == '\0')
        throw Loss("un nombre vacío");
}

void check_whole_document(const Document& document)
{
    fz_context* ctx = context();
    pdf_document* doc = document.get();
    std::vector<bool> visited(static_cast<size_t>(call(pdf_xref_len, doc)), false);
    std::vector<pdf_obj*> pending = {pdf_trailer(ctx, doc)};
    while (!pending.empty()) {
        pdf_obj* obj = pending.back();
        pending.pop_back();
        if (pdf_is_indirect(ctx, obj)) {
            const int num = pdf_to_num(ctx, obj);
            if (num <= 0 || static_cast<size_t>(num) >= visited.size() || visited[static_cast<size_t>(num)])
                continue;
            visited[static_cast<size_t>(num)] = true;
            settle_or_refuse(document, num);
            obj = pdf_resolve_indirect(ctx, obj);
            if (!obj)
                continue;
            if (call(pdf_obj_num_is_stream, doc, num)) {
                settle_length(doc, document.bytes().get(), document.object_offsets(), num);
                settle_filter_params(doc, obj);
            }
        }
        if (pdf_is_dict(ctx, obj)) {
            for (int i = 0, n = pdf_dict_len(ctx, obj); i < n; ++i) {
                check_name(pdf_dict_get_key(ctx, obj, i));
                pending.push_back(pdf_dict_get_val(ctx, obj, i));
            }
        } else if (pdf_is_array(ctx, obj)) {
            for (int i = 0, n = pdf_array_len(ctx, obj); i < n; ++i)
                pending.push_back(pdf_array_get(ctx, obj, i));
        } else {
            check_name(obj);
        }
    }
}

}  // namespace tramonel::mu
