/*
 * Joins the inputs' optional content into one OCProperties dictionary. For each input,
 * before_pages looks for layers equal to ones already merged and has the copier put those in their
 * place; after_pages then copies the other layers with the lists of the default configuration. The
 * two steps share shared_, so they must run in that order for one input before the next begins.
 * The merged arrays stay null until something goes into them, and finish writes the ones that
 * exist.
 */
#include "merged_layers.h"

namespace tramonel::merge {

using mu::call;
using mu::Obj;

namespace {

// Which layers of an input its default configuration hides.
class DefaultState {
public:
    // The state is kept as a base and its exceptions: the ON array when the base is OFF, the OFF
    // array otherwise. With base OFF and ON holding object 5, hidden() is false for 5 and true for
    // 6.
    explicit DefaultState(pdf_document* src)
    {
        fz_context* ctx = mu::context();
        pdf_obj* config = pdf_dict_getp(ctx, pdf_trailer(ctx, src), "Root/OCProperties/D");
        base_off_ = pdf_name_eq(ctx, pdf_dict_get(ctx, config, PDF_NAME(BaseState)), PDF_NAME(OFF));
        pdf_obj* listed = pdf_dict_get(ctx, config, base_off_ ? PDF_NAME(ON) : PDF_NAME(OFF));
        for (int i = 0, n = pdf_array_len(ctx, listed); i < n; ++i)
            if (pdf_is_indirect(ctx, pdf_array_get(ctx, listed, i)))
                listed_.insert(pdf_to_num(ctx, pdf_array_get(ctx, listed, i)));
    }
    bool hidden(pdf_obj* group) const
    {
        const bool listed = pdf_is_indirect(mu::context(), group) && listed_.count(pdf_to_num(mu::context(), group));
        return base_off_ ? !listed : listed;
    }

private:
    bool base_off_ = false;
    std::unordered_set<int> listed_;
};

}  // namespace

void MergedLayers::before_pages(InputContext& input)
{
    fz_context* ctx = mu::context();
    Copier& copier = input.copier;
    std::unordered_set<int>& shared = shared_;
    // Object numbers mean something within one input only: numbers left from the last one would
    // make after_pages skip unrelated layers.
    shared.clear();
    const DefaultState defaults(copier.source());
    pdf_obj* groups = pdf_dict_getp(ctx, pdf_trailer(ctx, copier.source()), "Root/OCProperties/OCGs");
    for (int i = 0, n = pdf_array_len(ctx, groups); i < n; ++i) {
        pdf_obj* group = pdf_array_get(ctx, groups, i);
        const std::string key = layer_key(group, defaults.hidden(group));
        if (key.empty())
            continue;
        // layers_ gains entries in after_pages, so here it holds layers of earlier inputs: two
        // equal layers within one input are not joined.
        if (const auto it = layers_.find(key); it != layers_.end()) {
            copier.stand_for(group, it->second);
            shared.insert(pdf_to_num(ctx, group));
        }
    }
}

void MergedLayers::after_pages(InputContext& input)
{
    Copier& copier = input.copier;
    const std::unordered_set<int>& shared = shared_;
    fz_context* ctx = mu::context();
    pdf_obj* props = pdf_dict_getp(ctx, pdf_trailer(ctx, copier.source()), "Root/OCProperties");
    pdf_obj* groups = pdf_dict_get(ctx, props, PDF_NAME(OCGs));
    if (!pdf_is_array(ctx, groups))
        return;
    pdf_obj* config = pdf_dict_get(ctx, props, PDF_NAME(D));
    const DefaultState defaults(copier.source());
    auto ensure = [&](Obj& list) {
        // Made on first use, so that a null array tells finish to leave its key out.
        if (!list)
            list.reset(call(pdf_new_array, copier.output(), 8));
        return list.get();
    };
    auto append_copies = [&](pdf_obj* from, Obj& to) {
        for (int i = 0, n = pdf_array_len(ctx, from); i < n; ++i) {
            pdf_obj* item = pdf_array_get(ctx, from, i);
            // Looks at the item's own number alone: a nested list or a radio group is copied
            // whole, even if it names shared layers. A shared layer itself is skipped, as a second
            // entry could list it twice.
            if (shared.count(pdf_to_num(ctx, item)))
                continue;
            Obj copied = copier.copy(item);
            call(pdf_array_push, ensure(to), copied.get());
        }
    };
    for (int i = 0, n = pdf_array_len(ctx, groups); i < n; ++i) {
        pdf_obj* group = pdf_array_get(ctx, groups, i);
        if (shared.count(pdf_to_num(ctx, group)) || !pdf_is_dict(ctx, group))
            continue;
        Obj copied = copier.copy(group);
        call(pdf_array_push, ensure(groups_), copied.get());
        const bool hidden = defaults.hidden(group);
        // finish writes a base state of ON, so a layer hidden by its input's OFF base must be
        // listed one by one here.
        if (hidden)
            call(pdf_array_push, ensure(off_), copied.get());
        // With two equal layers in one input the first keeps the key, and later inputs are joined
        // to that one.
        if (std::string key = layer_key(group, hidden); !key.empty())
            layers_.try_emplace(std::move(key), pdf_to_num(ctx, copied.get()));
    }
    append_copies(pdf_dict_get(ctx, config, PDF_NAME(Order)), order_);
    append_copies(pdf_dict_get(ctx, config, PDF_NAME(RBGroups)), radio_);
    // What switches layers by itself (a layer for printing only, another for
    // the screen): its usage applications, each naming this input's layers
    // (or the ones they became), and how the layers panel lists them.
    pdf_obj* automatic = pdf_dict_get(ctx, config, PDF_NAME(AS));
    for (int i = 0, n = pdf_array_len(ctx, automatic); i < n; ++i)
        if (pdf_is_dict(ctx, pdf_array_get(ctx, automatic, i))) {
            Obj copied = copier.copy(pdf_array_get(ctx, automatic, i));
            call(pdf_array_push, ensure(automatic_), copied.get());
        }
    // The first input with a list mode decides it for the whole document, as the first non-empty
    // name does below.
    if (pdf_obj* mode = pdf_dict_gets(ctx, config, "ListMode"); pdf_is_name(ctx, mode) && !list_mode_)
        list_mode_.reset(pdf_keep_obj(ctx, mode));
    if (name_.empty())
        name_ = text_of(pdf_resolve_indirect(ctx, pdf_dict_get(ctx, config, PDF_NAME(Name))));
}

void MergedLayers::finish(pdf_document* out, pdf_obj* root)
{
    // Without any layer the order, groups and name gathered have nothing to refer to and are
    // dropped.
    if (!groups_)
        return;
    Obj config(call(pdf_new_dict, out, 4));
    call(pdf_dict_put, config.get(), PDF_NAME(BaseState), PDF_NAME(ON));
    // PDF/A-2 and later ask every configuration for a name: the first
    // input's, or one of ours.
    call(pdf_dict_put_text_string, config.get(), PDF_NAME(Name), name_.empty() ? "Capas" : name_.c_str());
    if (order_)
        call(pdf_dict_put, config.get(), PDF_NAME(Order), order_.get());
    if (off_)
        call(pdf_dict_put, config.get(), PDF_NAME(OFF), off_.get());
    if (radio_)
        call(pdf_dict_put, config.get(), PDF_NAME(RBGroups), radio_.get());
    if (automatic_)
        call(pdf_dict_put, config.get(), PDF_NAME(AS), automatic_.get());
    if (list_mode_)
        call(pdf_dict_puts, config.get(), "ListMode", list_mode_.get());
    Obj props(call(pdf_new_dict, out, 2));
    call(pdf_dict_put, props.get(), PDF_NAME(OCGs), groups_.get());
    call(pdf_dict_put, props.get(), PDF_NAME(D), config.get());
    call(pdf_dict_put, root, PDF_NAME(OCProperties), props.get());
}

std::string MergedLayers::layer_key(pdf_obj* group, bool hidden)
{
    const std::string key = content_key(group, 2000);
    // An empty key must stay empty: with the prefix added, all layers without a key would look
    // equal and be merged into one.
    return key.empty() ? key : (hidden ? "off " : "on ") + key;
}

}  // namespace tramonel::merge
