#include "core/record/csv.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/text.hpp"

namespace quelvar {
namespace {

// The first ",", LF or quote in `data` from `from`, or its size. A million rows are some
// 200 MB: eight bytes are tested at once.
std::size_t next_special(std::string_view data, std::size_t from) {
    constexpr std::uint64_t ONES = 0x0101'0101'0101'0101ULL;
    constexpr std::uint64_t HIGHS = 0x8080'8080'8080'8080ULL;
    // The high bit of each byte of `word` that equals `c` (and maybe of bytes above it).
    const auto bytes_equal = [](std::uint64_t word, char c) {
        const std::uint64_t x = word ^ (ONES * static_cast<unsigned char>(c));
        return (x - ONES) & ~x & HIGHS;
    };
    std::size_t i = from;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= data.size(); i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, data.data() + i, sizeof word);
            const std::uint64_t hits =
                bytes_equal(word, ',') | bytes_equal(word, '\n') | bytes_equal(word, '"');
            if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
        }
    }
    while (i < data.size() && data[i] != ',' && data[i] != '\n' && data[i] != '"') ++i;
    return i;
}

}  // namespace

// A name that is not valid UTF-8 is written with replacement characters, while the file on
// disk keeps its name.
void append_csv_field(std::string& record, std::string_view raw) {
    // Nearly every field is valid already: it needs no copy.
    std::string converted;
    std::string_view value = raw;
    if (!is_valid_utf8(raw)) {
        converted = to_valid_utf8(raw);
        value = converted;
    }
    if (value.find_first_of(",\"\r\n") == std::string::npos) {
        record.append(value);
        return;
    }
    record.push_back('"');
    for (const char c : value) {
        if (c == '"') record.push_back('"');
        record.push_back(c);
    }
    record.push_back('"');
}

bool CsvReader::take_records(std::string_view data, std::size_t& pos, bool at_end,
                             const OnRecord& on_record) {
    static const std::vector<std::string_view> no_fields;
    while (pos < data.size()) {
        const Parsed parsed = parse(data, pos, at_end);
        if (parsed == Parsed::need_more) break;
        const bool bad = parsed == Parsed::bad_record;
        if (!on_record(bad ? no_fields : fields_, bad)) {
            stopped_ = true;
            return false;
        }
    }
    return true;
}

bool CsvReader::feed(std::string_view chunk, const OnRecord& on_record) {
    if (stopped_) return false;
    // A record begun in an earlier chunk is completed in `pending_`, which takes only as much
    // of this chunk as that record needs: the rest is read where it lies.
    for (std::size_t piece = 4096; !pending_.empty() && !chunk.empty(); piece *= 2) {
        const std::size_t before = pending_.size();
        const std::size_t taken = std::min(chunk.size(), std::max(piece, before));
        pending_.append(chunk.substr(0, taken));
        std::size_t pos = 0;
        if (!take_records(pending_, pos, false, on_record)) return false;
        if (pos < before) {
            // Never so as the parser asks for more only for a record that the text so far
            // leaves open; kept safe all the same.
            pending_.erase(0, pos);
            chunk.remove_prefix(taken);
            continue;
        }
        // What follows the completed records in `pending_` came from this chunk.
        chunk.remove_prefix(taken - (pending_.size() - pos));
        pending_.clear();
    }
    std::size_t pos = 0;
    if (!take_records(chunk, pos, false, on_record)) return false;
    pending_.append(chunk.substr(pos));
    return true;
}

bool CsvReader::finish(const OnRecord& on_record) {
    if (stopped_) return false;
    std::size_t pos = 0;
    const bool going = take_records(pending_, pos, true, on_record);
    pending_.clear();
    return going;
}

CsvReader::Parsed CsvReader::parse(std::string_view data, std::size_t& pos, bool at_end) {
    fields_.clear();
    std::size_t undoubled = 0;
    std::size_t i = pos;
    const auto incomplete = [&] {
        if (!at_end) return Parsed::need_more;
        pos = data.size();
        return Parsed::bad_record;
    };
    const auto bad_from = [&](std::size_t at) {
        const std::size_t line_end = data.find('\n', at);
        if (line_end == std::string_view::npos) return incomplete();
        pos = line_end + 1;
        return Parsed::bad_record;
    };
    for (;;) {
        if (i < data.size() && data[i] == '"') {
            std::size_t from = i + 1;
            bool doubled = false;
            std::size_t quote = 0;
            for (;;) {
                quote = data.find('"', from);
                if (quote == std::string_view::npos || quote + 1 == data.size()) {
                    if (quote == std::string_view::npos || !at_end) return incomplete();
                    break;
                }
                if (data[quote + 1] != '"') break;
                doubled = true;
                from = quote + 2;
            }
            const std::string_view raw = data.substr(i + 1, quote - i - 1);
            fields_.push_back(doubled ? undouble(raw, undoubled++) : raw);
            i = quote + 1;
        } else {
            const std::size_t end = next_special(data, i);
            if (end == data.size()) return incomplete();
            if (data[end] == '"') return bad_from(end);
            std::size_t field_end = end;
            if (data[end] == '\n' && field_end > i && data[field_end - 1] == '\r') --field_end;
            fields_.push_back(data.substr(i, field_end - i));
            i = end;
        }
        if (i == data.size()) return incomplete();
        if (data[i] == ',') {
            ++i;
            continue;
        }
        if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
        if (data[i] == '\n') {
            pos = i + 1;
            return Parsed::record;
        }
        if (i + 1 == data.size()) return incomplete();
        return bad_from(i);
    }
}

std::string_view CsvReader::undouble(std::string_view raw, std::size_t slot) {
    if (slot == undoubled_.size()) undoubled_.emplace_back();
    std::string& out = undoubled_[slot];
    out.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        out.push_back(raw[i]);
        if (raw[i] == '"') ++i;  // the second of a doubled quote
    }
    return out;
}

}  // namespace quelvar
