#include "core/text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace quelvar {
namespace {

void append_ascii_lower(std::string& out, std::string_view text) {
    for (char c : text) {
        out.push_back(ascii_lower(c));
    }
}

// `valid` must be well-formed UTF-8; ICU's behaviour on ill-formed input is not something
// we want keys to depend on.
void append_unicode_lower(std::string& out, std::string_view valid) {
    if (valid.empty()) return;
    if (is_ascii(valid)) {
        append_ascii_lower(out, valid);
        return;
    }
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0,
                              icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())),
                              sink, nullptr, status);
    if (U_FAILURE(status)) out.append(valid);  // keep the name usable rather than drop it
}

// ICU builds its normalizer lazily behind its own once-flag, which the thread sanitizer
// cannot see through; a function-local static makes the hand-over to the scan's threads one
// the language itself orders.
const icu::Normalizer2* nfc_normalizer() {
    static const icu::Normalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? nfc : nullptr;
    }();
    return instance;
}

// `valid` must be well-formed UTF-8.
void append_nfc(std::string& out, std::string_view valid) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = nfc_normalizer();
    const icu::StringPiece piece(valid.data(), static_cast<int32_t>(valid.size()));
    if (nfc != nullptr && nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) {
        out.append(valid);  // most names are NFC already: no copy through ICU
        return;
    }
    status = U_ZERO_ERROR;
    std::string normalized;
    icu::StringByteSink<std::string> sink(&normalized);
    if (nfc != nullptr) nfc->normalizeUTF8(0, piece, sink, nullptr, status);
    out.append(nfc != nullptr && U_SUCCESS(status) ? normalized : std::string(valid));
}

// Splits `text` into maximal well-formed runs and single maximal ill-formed subparts (as
// ICU's converters count them), in order.
template <class OnValid, class OnIllFormed>
void for_each_utf8_part(std::string_view text, OnValid on_valid, OnIllFormed on_ill_formed) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t valid_start = 0;
    int32_t i = 0;
    while (i < length) {
        const int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            if (at > valid_start) on_valid(text.substr(valid_start, at - valid_start));
            on_ill_formed(text.substr(at, i - at));
            valid_start = i;
        }
    }
    if (length > valid_start) on_valid(text.substr(valid_start));
}

}  // namespace

std::string to_lower(std::string_view text) {
    if (is_ascii(text)) {
        // The common case, done in place: one allocation and no per-character append.
        std::string out(text);
        for (char& c : out) {
            c = ascii_lower(c);
        }
        return out;
    }
    std::string out;
    out.reserve(text.size());
    // The output of a valid part never begins with a continuation byte, so ill-formed bytes
    // kept verbatim cannot join it into a different character.
    for_each_utf8_part(
        text, [&](std::string_view valid) { append_unicode_lower(out, valid); },
        [&](std::string_view ill_formed) { out.append(ill_formed); });
    return out;
}

std::string to_nfc(std::string_view text) {
    if (is_ascii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    // As in `to_lower`, ill-formed bytes stay as they are and never join a character.
    for_each_utf8_part(
        text, [&](std::string_view valid) { append_nfc(out, valid); },
        [&](std::string_view ill_formed) { out.append(ill_formed); });
    return out;
}

std::string to_valid_utf8(std::string_view text) {
    if (is_ascii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for_each_utf8_part(
        text, [&](std::string_view valid) { out.append(valid); },
        [&](std::string_view) { out.append("\xEF\xBF\xBD"); });  // U+FFFD
    return out;
}

bool is_valid_utf8(std::string_view text) {
    if (is_ascii(text)) return true;
    bool valid = true;
    for_each_utf8_part(
        text, [](std::string_view) {}, [&](std::string_view) { valid = false; });
    return valid;
}

std::string trim_white_space(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t prev = end;
        UChar32 c = 0;
        U8_PREV(bytes, begin, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = prev;
    }
    return std::string(text.substr(begin, end - begin));
}

NameParts split_name(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
        return {name, {}};
    }
    return {name.substr(0, dot), name.substr(dot)};
}

std::string format_size(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " B";
    constexpr std::array<const char*, 4> UNITS = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Rounded as printed, so that 1023.96 KB reads "1.0 MB" rather than "1024.0 KB".
    while (value >= 1023.95 && unit + 1 < UNITS.size()) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, UNITS[unit]);
    return text;
}

bool is_hidden_name(std::string_view name) {
    return !name.empty() && name.front() == '.';
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace quelvar
