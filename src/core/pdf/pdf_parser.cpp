#include "pdf_parser.h"

#include "content_loss.h"
#include "paths.h"
#include "pdf_lexer.h"
#include "qpdf_values.h"
#include "tramonel_error.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <utility>

namespace tramonel::mu {

namespace {

using qpdf_values::Parsed;
using qpdf_values::Value;

// Where the qpdf module is looked for: the folder of the libraries the
// program loads itself, beside the running program's (lib/tramonel/plugins
// next to its bin folder, as installed; in a build, in the build folder,
// beside the program or one folder up from the tests). Only places fixed
// relative to the program itself, never one the environment names.
std::string module_path(const char* place)
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return {};
    return folder_of(std::string(exe, static_cast<size_t>(n))) + place + qpdf_values::module_name;
}

// The module's read function, loaded the first time it is asked for; null
// when the module cannot be loaded.
qpdf_values::ReadFunction read_function()
{
    static const qpdf_values::ReadFunction read = []() -> qpdf_values::ReadFunction {
        for (const char* place : {"/../lib/tramonel/plugins/", "/lib/tramonel/plugins/"}) {
            const std::string path = module_path(place);
            if (path.empty())
                continue;
            if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
                if (void* found = dlsym(module, qpdf_values::read_function_name))
                    return reinterpret_cast<qpdf_values::ReadFunction>(found);
        }
        return nullptr;
    }();
    return read;
}

// What qpdf's parser read, made MuPDF's objects, in one walk.
class Converter {
public:
    Converter(pdf_document* doc, std::vector<std::string>* lost_keys) : doc_(doc), lost_keys_(lost_keys) {}

    // Whether the object's /Length was dropped (beyond 32 bits).
    bool length_dropped() const { return length_dropped_; }

    Obj convert(const Value& value, int depth)
    {
        switch (value.kind) {
        case Value::Kind::Reference: {
            const int64_t num = value.integer;
            const int gen = value.generation;
            return num > 0 && num <= INT_MAX && gen >= 0 && gen <= 65535 ? Obj(call(pdf_new_indirect, doc_, static_cast<int>(num), gen))
                                                                        : nullptr;
        }
        case Value::Kind::Boolean:
            return Obj(value.boolean ? PDF_TRUE : PDF_FALSE);
        case Value::Kind::Integer:
            return guarded([&] { return Obj(call(pdf_new_int, writable_integer(value.integer))); });
        case Value::Kind::Real:
            return guarded([&] { return Obj(call(pdf_new_real, writable_real(value.text))); });
        case Value::Kind::Name:
            return Obj(call(pdf_new_name, value.text.c_str()));
        case Value::Kind::String:
            return Obj(call(pdf_new_string, value.text.data(), value.text.size()));
        case Value::Kind::Array: {
            Obj array(call(pdf_new_array, doc_, static_cast<int>(std::min<size_t>(value.items.size(), 1 << 20))));
            for (const Value& item_value : value.items) {
                Obj item = convert(item_value, depth + 1);
                call(pdf_array_push, array.get(), item ? item.get() : PDF_NULL);
            }
            return array;
        }
        case Value::Kind::Dictionary:
            return dictionary(value, depth);
        case Value::Kind::Null:
            break;
        }
        return nullptr;
    }

private:
    Obj dictionary(const Value& value, int depth)
    {
        // Its keys come sorted, the order in which MuPDF puts them cheapest.
        Obj dict(call(pdf_new_dict, doc_, static_cast<int>(std::min<size_t>(value.keys.size(), 1 << 20)) + 1));
        for (size_t i = 0; i < value.keys.size() && i < value.items.size(); ++i) {
            const std::string& key = value.keys[i];
            const Value& item_value = value.items[i];
            if (item_value.kind == Value::Kind::Null)
                continue;  // a null value is no entry
            const std::string_view name(key);
            if (depth == 0 && name == "Length" && item_value.kind == Value::Kind::Integer &&
                (item_value.integer > INT_MAX || item_value.integer < INT_MIN)) {
                // A stream's length past 32 bits is no length: its data's end is found instead.
                length_dropped_ = true;
                continue;
            }
            if (depth == 0)
                top_key_ = name;
            Obj item = convert(item_value, depth + 1);
            if (depth == 0)
                top_key_ = {};
            if (depth == 0 && lost_keys_ && !lost_keys_->empty() && lost_keys_->back() == name)
                continue;  // the whole entry goes, not only the value inside it
            if (item)
                call(pdf_dict_puts, dict.get(), key.c_str(), item.get());
        }
        return dict;
    }

    // A value MuPDF cannot write back: refused, or its top-level entry dropped.
    template <typename Make>
    Obj guarded(Make make)
    {
        try {
            return make();
        } catch (const Loss&) {
            if (!lost_keys_ || top_key_.empty())
                throw;
            if (lost_keys_->empty() || lost_keys_->back() != top_key_)
                lost_keys_->push_back(std::string(top_key_));
            return nullptr;
        }
    }

    pdf_document* doc_;
    std::vector<std::string>* lost_keys_;
    bool length_dropped_ = false;
    std::string_view top_key_;  // the key of the top-level entry being read
};

// `text` with every integer beyond 64 bits written as 2147483648 and as many
// spaces as it took (qpdf's parser gives up on the whole object at such an
// integer): one beyond 32 bits, which the loss guard then refuses where it
// stands, the object's other entries read as they are. Offsets stay.
std::string with_huge_integers_capped(std::string_view text)
{
    std::string capped(text);
    lexer::Lexer lexer(text);
    for (lexer::Token token = lexer.next(); !lexer::ends_object(token); token = lexer.next()) {
        int64_t value = 0;
        if (token.kind == lexer::Tok::Integer && !lexer::to_int64(token.raw, value)) {
            const size_t at = static_cast<size_t>(token.raw.data() - text.data());
            capped.replace(at, token.raw.size(), std::string("2147483648").append(token.raw.size() - 10, ' '));
        }
    }
    return capped;
}

}  // namespace

void load_qpdf_module(const std::string& file)
{
    if (!read_function())
        throw Error(Error::Kind::Incomplete, file, std::string(qpdf_values::module_name));
}

Reread reread_object(pdf_document* doc, std::string_view text, std::vector<std::string>* lost_keys)
{
    const qpdf_values::ReadFunction read = read_function();
    if (!read)
        throw Failure(FZ_ERROR_GENERIC, "the qpdf module cannot be loaded");
    Reread result;
    Parsed parsed;
    std::string capped;
    for (std::string_view source = text;;) {
        parsed = Parsed();
        read(source.data(), source.size(), doc, &parsed);
        if (parsed.status == Parsed::Status::NoMemory)
            throw std::bad_alloc();
        if (parsed.status != Parsed::Status::BeyondRange)
            break;
        if (!capped.empty())
            throw Loss(Detail::IntegerTooLarge);
        capped = with_huge_integers_capped(text);  // past 64 bits: at least 19 digits
        source = capped;
    }
    if (parsed.status == Parsed::Status::Unreadable) {
        result.readable = false;
        return result;
    }
    if (parsed.status == Parsed::Status::NestedTooDeep)
        throw Loss(Detail::NestedTooDeep);  // read as null
    const size_t end = parsed.end;
    Converter converter(doc, lost_keys);
    result.value = converter.convert(parsed.value, 0);

    lexer::Lexer after(text);
    after.seek(end);
    const lexer::Token token = after.next();
    if (token.kind == lexer::Tok::Word && token.raw == "stream") {
        size_t start = after.position();
        if (text.compare(start, 2, "\r\n") == 0)
            start += 2;
        else if (start < text.size() && (text[start] == '\n' || text[start] == '\r'))
            start += 1;
        result.stream = true;
        result.data_start = start;
    }
    if (converter.length_dropped() && !result.stream)
        throw Loss(Detail::IntegerTooLarge);
    return result;
}

bool parser_changes(std::string_view text)
{
    using namespace lexer;
    // Nine digits or fewer always fit (and a sign with eight). The tokens
    // before where the quick look stops are told already.
    const size_t from = first_long_token(text, 128, 9);
    if (from == std::string_view::npos)
        return false;
    Lexer lexer(text);
    lexer.seek(from);
    for (Token token = lexer.next(); !ends_object(token); token = lexer.next()) {
        if (token.kind == Tok::Name && token.raw.size() >= 128 && decoded_name(token.raw).size() >= 128)
            return true;
        // Nine digits or fewer always fit.
        int64_t value = 0;
        if (token.kind == Tok::Integer && token.raw.size() > 9 && !(to_int64(token.raw, value) && value <= INT_MAX && value >= INT_MIN))
            return true;
    }
    return false;
}

}  // namespace tramonel::mu
