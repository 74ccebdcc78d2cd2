#include "pdf_parser.h"

#include "content_loss.h"
#include "pdf_lexer.h"

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace tramonel::mu {

namespace {

// The qpdf document the references of `doc`'s objects are read into (as
// numbers only: they are never resolved there). One per thread, made again
// for each document, so that what it holds stays bounded by one file.
QPDF& qpdf_context(pdf_document* doc)
{
    thread_local std::unique_ptr<QPDF> context;
    thread_local pdf_document* owner = nullptr;
    if (!context || owner != doc) {
        context = std::make_unique<QPDF>();
        context->setSuppressWarnings(true);
        owner = doc;
    }
    return *context;
}

// qpdf's objects made MuPDF's, in one walk.
class Converter {
public:
    Converter(pdf_document* doc, std::vector<std::string>* lost_keys) : doc_(doc), lost_keys_(lost_keys) {}

    // Whether the object's /Length was dropped (beyond 32 bits).
    bool length_dropped() const { return length_dropped_; }

    Obj convert(QPDFObjectHandle object, int depth)
    {
        if (object.isIndirect()) {
            const int num = object.getObjectID();
            const int gen = object.getGeneration();
            return num > 0 && gen >= 0 && gen <= 65535 ? Obj(call(pdf_new_indirect, doc_, num, gen)) : nullptr;
        }
        switch (object.getTypeCode()) {
        case ::ot_boolean:
            return Obj(object.getBoolValue() ? PDF_TRUE : PDF_FALSE);
        case ::ot_integer:
            return guarded([&] { return Obj(call(pdf_new_int, writable_integer(object.getIntValue()))); });
        case ::ot_real:
            return guarded([&] { return Obj(call(pdf_new_real, writable_real(object.getRealValue()))); });
        case ::ot_name:
            return Obj(call(pdf_new_name, object.getName().substr(1).c_str()));
        case ::ot_string: {
            const std::string bytes = object.getStringValue();
            return Obj(call(pdf_new_string, bytes.data(), bytes.size()));
        }
        case ::ot_array: {
            const int n = object.getArrayNItems();
            Obj array(call(pdf_new_array, doc_, n));
            for (int i = 0; i < n; ++i) {
                Obj item = convert(object.getArrayItem(i), depth + 1);
                call(pdf_array_push, array.get(), item ? item.get() : PDF_NULL);
            }
            return array;
        }
        case ::ot_dictionary:
            return dictionary(object, depth);
        default:
            return nullptr;  // null, and what a parser never gives
        }
    }

private:
    Obj dictionary(QPDFObjectHandle object, int depth)
    {
        // getDictAsMap, not getKeys: getKeys resolves references to leave
        // out the null ones, and these references lead nowhere in qpdf.
        // Its keys come sorted, the order in which MuPDF puts them cheapest.
        std::map<std::string, QPDFObjectHandle> entries = object.getDictAsMap();
        Obj dict(call(pdf_new_dict, doc_, static_cast<int>(std::min<size_t>(entries.size(), 1 << 20)) + 1));
        for (auto& [slash_key, value] : entries) {
            if (!value.isIndirect() && value.isNull())
                continue;  // a null value is no entry
            const char* key = slash_key.c_str() + 1;
            const std::string_view name(key, slash_key.size() - 1);
            if (depth == 0 && name == "Length" && value.isInteger() &&
                (value.getIntValue() > INT_MAX || value.getIntValue() < INT_MIN)) {
                // A stream's length past 32 bits is no length: its data's end is found instead.
                length_dropped_ = true;
                continue;
            }
            if (depth == 0)
                top_key_ = name;
            Obj item = convert(value, depth + 1);
            if (depth == 0)
                top_key_ = {};
            if (depth == 0 && lost_keys_ && !lost_keys_->empty() && lost_keys_->back() == name)
                continue;  // the whole entry goes, not only the value inside it
            if (item)
                call(pdf_dict_puts, dict.get(), key, item.get());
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

Reread reread_object(pdf_document* doc, std::string_view text, std::vector<std::string>* lost_keys)
{
    Reread result;
    QPDF& context = qpdf_context(doc);
    QPDFObjectHandle object;
    size_t end = 0;
    std::string capped;
    for (std::string_view source = text;;) {
        try {
            // The text is read where it lies: the Buffer borrows it.
            auto* borrowed = new ::Buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(source.data())), source.size());
            auto input = std::make_shared<BufferInputSource>("objeto", borrowed, true);
            QPDFTokenizer tokenizer;
            bool empty = false;
            object = QPDFObjectHandle::parse(input, "objeto", tokenizer, empty, nullptr, &context);
            end = empty ? 0 : static_cast<size_t>(input->tell());
            break;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::range_error&) {
            context.getWarnings();
            if (!capped.empty())
                throw Loss(Detail::IntegerTooLarge);
            capped = with_huge_integers_capped(text);  // past 64 bits: at least 19 digits
            source = capped;
        } catch (const std::exception&) {
            context.getWarnings();
            result.readable = false;
            return result;
        }
    }
    for (const QPDFExc& warning : context.getWarnings())
        if (warning.getMessageDetail().find("deeply nested") != std::string::npos)
            throw Loss(Detail::NestedTooDeep);  // read as null
    Converter converter(doc, lost_keys);
    result.value = converter.convert(object, 0);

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
    Lexer lexer(text);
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
