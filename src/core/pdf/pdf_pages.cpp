#include "pdf_pages.h"

#include "pdf_repair.h"

namespace tramonel::mu {

namespace {

// While a page loads, the trailer names a copy of the catalog whose /Dests
// is an empty dictionary: MuPDF looks a link's name up there alone when
// there is one, and finds nothing. Nothing of the document changes: the
// catalog itself is not touched (an update appended to a signed file would
// write it again), and the trailer names it again before anything else
// reads it.
class DestinationsAside {
public:
    explicit DestinationsAside(pdf_document* doc)
        : doc_(doc), trailer_(pdf_trailer(context(), doc)), root_(pdf_keep_obj(context(), pdf_dict_get(context(), trailer_, PDF_NAME(Root))))
    {
        fz_context* ctx = context();
        pdf_obj* catalog = pdf_resolve_indirect(ctx, root_.get());
        if (!pdf_is_dict(ctx, catalog))
            return;
        Obj reading(call(pdf_copy_dict, catalog));
        call(pdf_dict_put_dict, reading.get(), PDF_NAME(Dests), 1);
        call(pdf_dict_put, trailer_, PDF_NAME(Root), reading.get());
        aside_ = true;
    }

    ~DestinationsAside()
    {
        if (!aside_)
            return;
        // Putting a value back under a key a dictionary holds needs no
        // memory: the slot is there. A change while the page loaded may
        // have begun a new section, whose trailer is a copy of this one.
        try {
            call(pdf_dict_put, trailer_, PDF_NAME(Root), root_.get());
            call(pdf_dict_put, pdf_trailer(context(), doc_), PDF_NAME(Root), root_.get());
        } catch (...) {
        }
    }

    DestinationsAside(const DestinationsAside&) = delete;
    DestinationsAside& operator=(const DestinationsAside&) = delete;

private:
    pdf_document* doc_;
    pdf_obj* trailer_;
    Obj root_;
    bool aside_ = false;
};

}  // namespace

PageReader::PageReader(const Document& doc) : doc_(doc), map_(doc.get())
{
    if (map_.mapped())
        pages_ = pages_found_by_number(doc.get()).value_or(std::vector<pdf_obj*>());
}

int PageReader::count() const
{
    return count_pages(doc_.get());
}

Page PageReader::load(int number) const
{
    fz_context* ctx = context();
    // MuPDF 1.21's page map keeps one reference too many to each page
    // object it finds, which would never be freed, also when the page then
    // fails to load: given back here, by count, so that a MuPDF without the
    // fault gives nothing back.
    pdf_obj* dict = number >= 0 && static_cast<size_t>(number) < pages_.size() ? pages_[static_cast<size_t>(number)] : nullptr;
    const int held = dict ? pdf_obj_refs(ctx, dict) : 0;
    auto give_back = [&](int kept) {
        for (int extra = dict ? pdf_obj_refs(ctx, dict) - held - kept : 0; extra > 0; --extra)
            pdf_drop_obj(ctx, dict);
    };
    Page page;
    try {
        DestinationsAside aside(doc_.get());
        page = load_page(doc_.get(), number);
    } catch (...) {
        give_back(0);
        throw;
    }
    give_back(page_object(page) == dict ? 1 : 0);
    return page;
}

}  // namespace tramonel::mu
