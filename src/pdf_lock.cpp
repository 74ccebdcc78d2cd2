#include "pdf_lock.h"

#include "mupdf_core.h"
#include "safe_write.h"
#include "tramonel_error.h"

#include <unordered_map>
#include <unordered_set>

namespace tramonel {

namespace {

constexpr int read_only_bit = 1;
constexpr int max_field_depth = 64;

// MuPDF's object accessors used below (pdf_dict_get, pdf_array_get,
// pdf_to_num...) do not raise errors: a broken reference reads as null.

// Field dictionaries listed in a field's /Kids, by the object number of the
// kid: a widget whose /Parent back-link is missing is still found this way.
class FieldTree {
public:
    explicit FieldTree(pdf_document* doc)
    {
        fz_context* ctx = mu::context();
        pdf_obj* fields = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields");
        std::unordered_set<int> visited;
        for (int i = 0, n = pdf_array_len(ctx, fields); i < n; ++i)
            walk(ctx, pdf_array_get(ctx, fields, i), visited, 0);
    }

    // The field above `obj`: its /Parent, or the field listing it among its /Kids.
    pdf_obj* parent_of(pdf_obj* obj) const
    {
        fz_context* ctx = mu::context();
        if (pdf_obj* parent = pdf_dict_get(ctx, obj, PDF_NAME(Parent)))
            return parent;
        const auto it = parents_.find(pdf_to_num(ctx, obj));
        return it == parents_.end() ? nullptr : it->second;
    }

private:
    void walk(fz_context* ctx, pdf_obj* field, std::unordered_set<int>& visited, int depth)
    {
        // Each field once: field trees in the wild share kids and even loop.
        const int num = pdf_to_num(ctx, field);
        if (depth > max_field_depth || !pdf_is_dict(ctx, field) || (num && !visited.insert(num).second))
            return;
        pdf_obj* kids = pdf_dict_get(ctx, field, PDF_NAME(Kids));
        for (int i = 0, n = pdf_array_len(ctx, kids); i < n; ++i) {
            pdf_obj* kid = pdf_array_get(ctx, kids, i);
            if (const int kid_num = pdf_to_num(ctx, kid))
                parents_.emplace(kid_num, field);
            walk(ctx, kid, visited, depth + 1);
        }
    }

    std::unordered_map<int, pdf_obj*> parents_;
};

// The field flags in force for `obj`: its own /Ff or the nearest ancestor's.
int inherited_flags(const FieldTree& tree, pdf_obj* obj)
{
    fz_context* ctx = mu::context();
    for (int depth = 0; obj && depth <= max_field_depth; ++depth) {
        if (pdf_obj* ff = pdf_dict_get(ctx, obj, PDF_NAME(Ff)))
            return pdf_to_int(ctx, ff);
        obj = tree.parent_of(obj);
    }
    return 0;
}

void set_read_only(const FieldTree& tree, pdf_obj* obj)
{
    mu::call(pdf_dict_put_int, obj, PDF_NAME(Ff), static_cast<int64_t>(inherited_flags(tree, obj) | read_only_bit));
}

// Locks one widget: the field that owns it and, when it is a separate
// dictionary, the widget itself, since readers look in either place.
void lock_widget(const FieldTree& tree, pdf_obj* widget)
{
    fz_context* ctx = mu::context();
    const bool is_own_field = pdf_dict_get(ctx, widget, PDF_NAME(T)) != nullptr;
    pdf_obj* owner = is_own_field ? nullptr : tree.parent_of(widget);
    if (owner)
        set_read_only(tree, owner);
    set_read_only(tree, widget);
}

}  // namespace

std::string locked_output_path(const std::string& input)
{
    const auto slash = input.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : input.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    static const std::string from = ".pdf";
    static const std::string to = "_bloqueado_fijo.pdf";
    for (size_t pos = name.find(from); pos != std::string::npos; pos = name.find(from, pos + to.size()))
        name.replace(pos, from.size(), to);
    return folder + name;
}

LockResult lock_form_fields(const std::string& input)
{
    mu::Document doc = mu::open_document(input);
    const FieldTree tree(doc.get());

    LockResult result;
    const int pages = mu::count_pages(doc.get());
    for (int i = 0; i < pages; ++i) {
        try {
            mu::Page page = mu::load_page(doc.get(), i);
            for (pdf_annot* w = pdf_first_widget(mu::context(), page.get()); w;
                 w = pdf_next_widget(mu::context(), w)) {
                lock_widget(tree, pdf_annot_obj(mu::context(), w));
                mu::call(pdf_update_widget, w);
                ++result.widgets_locked;
            }
        } catch (const mu::Failure& f) {
            throw Error("No se pudieron bloquear los campos de la página " + std::to_string(i + 1) + " de " +
                            quoted(input) + ": el archivo está dañado.",
                        input, f.what(), f.code());
        }
    }
    if (result.widgets_locked == 0)
        return result;

    const std::string output = locked_output_path(input);
    if (output == input || same_file(output, input))
        throw Error("No se puede guardar la copia bloqueada sobre el propio " + quoted(input) +
                        ", que nunca se modifica: el nombre del archivo debe terminar en «.pdf» (en minúsculas).",
                    input);

    mu::save_document(doc.get(), output);
    result.output_path = output;
    return result;
}

}  // namespace tramonel
