#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/record/csv.hpp"

namespace quelvar {
namespace {

// Each record as its fields joined by "|", or "BAD".
std::vector<std::string> records_of(std::string_view text, std::size_t chunk_size) {
    std::vector<std::string> records;
    const CsvReader::OnRecord take = [&](const std::vector<std::string_view>& fields, bool bad) {
        std::string record = bad ? "BAD" : "";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) record.push_back('|');
            record.append(fields[i]);
        }
        records.push_back(record);
        return true;
    };
    CsvReader reader;
    for (std::size_t at = 0; at < text.size(); at += chunk_size) {
        EXPECT_TRUE(reader.feed(text.substr(at, chunk_size), take));
    }
    EXPECT_TRUE(reader.finish(take));
    return records;
}

// A file is read in chunks that end anywhere: inside a quote, between CR and LF, right after
// a quote that a second one may double. Every split gives the records of the whole text.
TEST(CsvReader, RecordsAreTheSameWhereverTheChunksEnd) {
    struct Case {
        const char* label;
        std::string text;
        std::vector<std::string> records;
    };
    const std::string long_field(10000, 'x');
    const Case cases[] = {
        {"plain rows", "a,b\r\nc,d\r\n", {"a|b", "c|d"}},
        {"bare line feeds", "a,b\nc,d\n", {"a|b", "c|d"}},
        {"quoted comma, quote and line break",
         "\"x,y\",\"say \"\"hi\"\"\",\"l1\r\nl2\"\r\n",
         {"x,y|say \"hi\"|l1\r\nl2"}},
        {"empty fields", ",,\r\n", {"||"}},
        {"a record cut short", "a,b\r\nc,\"d", {"a|b", "BAD"}},
        {"text after a closing quote", "\"a\"b,c\r\nd\r\n", {"BAD", "d"}},
        {"a field longer than any chunk",
         "1," + long_field + "\r\n2,y\r\n",
         {"1|" + long_field, "2|y"}},
    };
    for (const Case& c : cases) {
        for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                       std::size_t{7}, std::size_t{4097}, c.text.size()}) {
            EXPECT_EQ(records_of(c.text, size), c.records) << c.label << ", chunks of " << size;
        }
    }
}

TEST(CsvReader, StopsWhenTheReaderHasEnough) {
    CsvReader reader;
    int seen = 0;
    const CsvReader::OnRecord take = [&](const std::vector<std::string_view>&, bool) {
        return ++seen < 2;
    };
    EXPECT_FALSE(reader.feed("a\r\nb\r\nc\r\n", take));
    EXPECT_FALSE(reader.feed("d\r\n", take));
    EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace quelvar
