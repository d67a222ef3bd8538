#pragma once
// The CSV dialect of the files a run writes: UTF-8 with a byte order mark, CRLF, and quotes
// only where a reader would otherwise split a field; and the reader of such files.

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

/// Splits CSV text into records as `csv_record` writes them (quotes only around fields that
/// need them, quotes doubled inside), taking a bare LF as a line end too, as editors save it.
/// A record runs to the line end that is not inside quotes. The text comes in chunks of any
/// size, as a file is read.
class CsvReader {
public:
    /// Told each record: its fields (valid during the call only), or `bad` for one that is
    /// cut short, badly quoted or has text after a closing quote (its fields are then
    /// empty). Answers false to stop reading.
    using OnRecord = std::function<bool(const std::vector<std::string_view>& fields, bool bad)>;

    /// Reads the next chunk of the text; false once `on_record` answered false.
    bool feed(std::string_view chunk, const OnRecord& on_record);

    /// Ends the text: a record still open was cut short. False once `on_record` answered
    /// false.
    bool finish(const OnRecord& on_record);

private:
    enum class Parsed { record, bad_record, need_more };

    Parsed parse(std::string_view data, std::size_t& pos, bool at_end);
    bool take_records(std::string_view data, std::size_t& pos, bool at_end,
                      const OnRecord& on_record);
    std::string_view undouble(std::string_view raw, std::size_t slot);

    std::string pending_;  // the start of a record that a later chunk ends
    std::vector<std::string_view> fields_;
    // A deque, as the fields point into its strings: growing never moves them.
    std::deque<std::string> undoubled_;
    bool stopped_ = false;
};

}  // namespace quelvar
