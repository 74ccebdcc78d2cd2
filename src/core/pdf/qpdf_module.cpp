// The qpdf module: qpdf's parser reading one object's source text into the
// plain values of qpdf_values.h. Built as a library of its own and loaded
// by pdf_parser the first time a document is opened.

#include "qpdf_values.h"

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <map>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

using tramonel::qpdf_values::Parsed;
using tramonel::qpdf_values::Value;

// The qpdf document the references of `owner`'s objects are read into (as
// numbers only: they are never resolved there). One per thread, made again
// for each document, so that what it holds stays bounded by one file.
QPDF& qpdf_context(const void* owner)
{
    thread_local std::unique_ptr<QPDF> context;
    thread_local const void* current = nullptr;
    if (!context || current != owner) {
        context = std::make_unique<QPDF>();
        context->setSuppressWarnings(true);
        current = owner;
    }
    return *context;
}

Value value_of(QPDFObjectHandle object)
{
    Value value;
    if (object.isIndirect()) {
        value.kind = Value::Kind::Reference;
        value.integer = object.getObjectID();
        value.generation = object.getGeneration();
        return value;
    }
    switch (object.getTypeCode()) {
    case ::ot_boolean:
        value.kind = Value::Kind::Boolean;
        value.boolean = object.getBoolValue();
        break;
    case ::ot_integer:
        value.kind = Value::Kind::Integer;
        value.integer = object.getIntValue();
        break;
    case ::ot_real:
        value.kind = Value::Kind::Real;
        value.text = object.getRealValue();
        break;
    case ::ot_name:
        value.kind = Value::Kind::Name;
        value.text = object.getName().substr(1);
        break;
    case ::ot_string:
        value.kind = Value::Kind::String;
        value.text = object.getStringValue();
        break;
    case ::ot_array: {
        value.kind = Value::Kind::Array;
        const int n = object.getArrayNItems();
        value.items.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            value.items.push_back(value_of(object.getArrayItem(i)));
        break;
    }
    case ::ot_dictionary: {
        // getDictAsMap, not getKeys: getKeys resolves references to leave
        // out the null ones, and these references lead nowhere in qpdf.
        value.kind = Value::Kind::Dictionary;
        std::map<std::string, QPDFObjectHandle> entries = object.getDictAsMap();
        value.keys.reserve(entries.size());
        value.items.reserve(entries.size());
        for (auto& [slash_key, item] : entries) {
            value.keys.push_back(slash_key.substr(1));
            value.items.push_back(value_of(item));
        }
        break;
    }
    default:
        break;  // null, and what a parser never gives
    }
    return value;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void tramonel_qpdf_read(const char* text, size_t size, const void* owner, Parsed* out)
{
    try {
        QPDF& context = qpdf_context(owner);
        QPDFObjectHandle object;
        try {
            // The text is read where it lies: the Buffer borrows it.
            auto* borrowed = new ::Buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(text)), size);
            auto input = std::make_shared<BufferInputSource>("objeto", borrowed, true);
            QPDFTokenizer tokenizer;
            bool empty = false;
            object = QPDFObjectHandle::parse(input, "objeto", tokenizer, empty, nullptr, &context);
            out->end = empty ? 0 : static_cast<size_t>(input->tell());
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::range_error&) {
            context.getWarnings();
            out->status = Parsed::Status::BeyondRange;
            return;
        } catch (const std::exception&) {
            context.getWarnings();
            out->status = Parsed::Status::Unreadable;
            return;
        }
        for (const QPDFExc& warning : context.getWarnings()) {
            if (warning.getMessageDetail().find("deeply nested") != std::string::npos) {
                out->status = Parsed::Status::NestedTooDeep;
                return;
            }
        }
        out->value = value_of(object);
        out->status = Parsed::Status::Read;
    } catch (const std::bad_alloc&) {
        out->value = Value();
        out->status = Parsed::Status::NoMemory;
    } catch (...) {
        out->value = Value();
        out->status = Parsed::Status::Unreadable;
    }
}
