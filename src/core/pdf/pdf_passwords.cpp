#include "pdf_passwords.h"

#include "tramonel_error.h"

namespace tramonel::mu {

namespace {

void note(std::vector<std::string>& unlocked, const std::string& path)
{
    // A damaged file is opened twice (the second time with its table rebuilt): it is one file.
    if (unlocked.empty() || unlocked.back() != path)
        unlocked.push_back(path);
}

}  // namespace

void Passwords::unlock(pdf_document* doc, const std::string& path)
{
    // The most recent first: files of one batch tend to share the last one typed.
    for (auto it = typed_.rbegin(); it != typed_.rend(); ++it)
        if (call(pdf_authenticate_password, doc, it->c_str())) {
            note(unlocked_, path);
            return;
        }
    if (!ask_)
        throw Error(Error::Kind::Password, path);
    for (bool wrong = false;; wrong = true) {
        std::optional<Secret> answer = ask_(path, wrong);
        if (!answer)
            throw Error(Error::Kind::Cancelled, path);
        if (call(pdf_authenticate_password, doc, answer->c_str())) {
            typed_.push_back(std::move(*answer));
            note(unlocked_, path);
            return;
        }
    }
}

bool only_attachments_encrypted(pdf_document* doc)
{
    fz_context* ctx = context();
    pdf_obj* encrypt = pdf_resolve_indirect(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt)));
    if (!pdf_is_dict(ctx, encrypt) || pdf_to_int(ctx, pdf_dict_get(ctx, encrypt, PDF_NAME(V))) < 4)
        return false;
    // A crypt filter not named is the identity (ISO 32000-1, table 20).
    auto identity = [&](const char* key) {
        pdf_obj* name = pdf_dict_gets(ctx, encrypt, key);
        return !name || pdf_name_eq(ctx, name, PDF_NAME(Identity));
    };
    return identity("StmF") && identity("StrF") && !identity("EFF");
}

Restrictions restrictions_of(pdf_document* doc)
{
    fz_context* ctx = context();
    pdf_obj* encrypt = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt));
    if (!is_encrypted(doc) || !pdf_is_dict(ctx, pdf_resolve_indirect(ctx, encrypt)))
        return {};
    // The permission bits of ISO 32000-1, table 22 (bit 1 is the lowest).
    const auto p = static_cast<uint32_t>(pdf_to_int64(ctx, pdf_dict_get(ctx, encrypt, PDF_NAME(P))));
    auto allowed = [p](int bit) { return (p >> (bit - 1)) & 1u; };
    Restrictions r;
    r.print = !allowed(3);
    r.copy = !allowed(5);
    r.modify = !allowed(4) || !allowed(6) || !allowed(9) || !allowed(11);
    return r;
}

}  // namespace tramonel::mu
