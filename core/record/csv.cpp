#include "core/record/csv.hpp"

#include "core/text.hpp"

namespace quelvar {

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

}  // namespace quelvar
