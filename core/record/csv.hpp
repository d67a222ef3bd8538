#pragma once
// The CSV dialect of the files a run writes: UTF-8 with a byte order mark, CRLF, and quotes
// only where a reader would otherwise split a field.

#include <string>
#include <string_view>

namespace quelvar {

/// What a CSV file of the tool begins with: the UTF-8 byte order mark, so that spreadsheet
/// programs read the Chinese texts right.
inline constexpr std::string_view CSV_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

/// Appends `raw` as one field to `record`: quoted when it holds a comma, a quote or a line
/// break, with quotes doubled; a text that is not valid UTF-8 is written with replacement
/// characters.
void append_csv_field(std::string& record, std::string_view raw);

/// One record of `fields`, separated by commas and ended by CRLF.
template <typename Fields>
std::string csv_record(const Fields& fields) {
    std::string record;
    bool first = true;
    for (const auto& field : fields) {
        if (!first) record.push_back(',');
        first = false;
        append_csv_field(record, field);
    }
    record.append("\r\n");
    return record;
}

}  // namespace quelvar
