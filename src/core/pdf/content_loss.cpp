/*
 * Turns content that a save would alter into a thrown Loss. Cut names arrive through MuPDF's
 * warning callback, which sets a per-thread flag that LossWatch clears when it starts and check()
 * reads; the other checks each judge one value passed to them.
 */
#include "content_loss.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <system_error>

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
    // Installs the ignoring callback, not whichever was set before, so an inner watch would end
    // the outer one's noting.
    fz_set_warning_callback(ctx, ignore_message, nullptr);
}

void LossWatch::check() const
{
    if (name_was_cut)
        throw Loss(Detail::NameCut);
}

void check_name(pdf_obj* obj)
{
    fz_context* ctx = context();
    if (pdf_is_name(ctx, obj) && pdf_to_name(ctx, obj)[0] == '\0')
        throw Loss(Detail::EmptyName);
}

int64_t writable_integer(int64_t value)
{
    if (value > INT_MAX || value < INT_MIN)
        throw Loss(Detail::IntegerTooLarge);
    return value;
}

float writable_real(std::string_view raw)
{
    // from_chars accepts a minus sign but no plus.
    if (!raw.empty() && raw[0] == '+')
        raw.remove_prefix(1);
    double number = 0;
    // The fixed format stops at an exponent: "1e5" leaves end at the "e" and is refused below.
    const auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), number, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        // Too small for a double reads as zero; too large is lost.
        const size_t digit = raw.find_first_of("123456789");
        // In "0.00…01" the first nonzero digit follows the point, so the value underflowed.
        // Without a point find gives npos, and the number is refused as too large.
        if (digit > raw.find('.'))
            return 0.0f;
    }
    if (error != std::errc() || end != raw.data() + raw.size() || !std::isfinite(number) || std::fabs(number) > FLT_MAX)
        throw Loss(Detail::NumberTooLarge);
    return static_cast<float>(number);
}

}  // namespace tramonel::mu
