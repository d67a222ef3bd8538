/*
 * Keeps a text journal of a commit's steps and reads it back. Announcements are escaped into a
 * buffer in memory that spills to the file as it grows; `write_through` ends the batch and syncs
 * it, and only after it returns may the announced steps be taken. Reading passes each line after
 * the header to a `JournalReader`, which holds a batch back until its end line. `roll_back` joins
 * the two halves: it closes the file, reads it again and hands the result to `take_back`. `begin`
 * has to come first, as it sets the file and the layout that the writing relies on.
 */
#include "core/copy/commit_journal.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/copy/take_back.hpp"
#include "core/paths.hpp"
#include "core/platform/entries.hpp"
#include "core/platform/file_error.hpp"
#include "core/platform/folders_below.hpp"
#include "core/platform/platform.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using platform::EntryType;
using platform::Folder;
using platform::FoldersBelow;

constexpr std::string_view HEADER = "quelvar commit journal 1";
constexpr std::string_view END = "end";
constexpr std::string_view FOLDER = "folder";
constexpr std::string_view MOVED = "moved";
constexpr std::string_view FILE = "file";
constexpr std::string_view COPY = "copy";

// Written in pieces of this size while a large batch is announced, so that the journal of
// millions of files never sits whole in memory.
constexpr std::size_t WRITE_SIZE = std::size_t{64} * 1024;

// A raw tab or newline in a path would split its field or line, and a raw "%" would read as an
// escape. Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable.
bool needs_escape(unsigned char c) {
    return c < 0x20 || c == 0x7f || c == '%';
}

void append_escaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!needs_escape(byte)) {
            out.push_back(c);
            continue;
        }
        char hex[4];
        // The buffer holds "%", two digits and the terminating null, which the append leaves out.
        // A tab (9) becomes "%09", and "50%" becomes "50%25".
        std::snprintf(hex, sizeof hex, "%%%02X", byte);
        out.append(hex, 3);
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The text of an escaped field; nothing when it is not one.
std::optional<std::string> unescaped(std::string_view field) {
    std::string text;
    text.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto byte = static_cast<unsigned char>(field[i]);
        if (field[i] != '%') {
            if (needs_escape(byte)) return std::nullopt;
            text.push_back(field[i]);
            continue;
        }
        // Both digits must lie inside the field: "%4" has size 2, so 0 + 2 >= 2 rejects it, while
        // "%41" passes.
        if (i + 2 >= field.size()) return std::nullopt;
        const int high = hex_value(field[i + 1]);
        const int low = hex_value(field[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        text.push_back(static_cast<char>(high * 16 + low));
        // Skips the two digits; the loop's own step passes the "%".
        i += 2;
    }
    return text;
}

// Gives at least one field, an empty one for an empty line, so the caller may use `front()`. For
// the last field `tab - start` is larger than what is left, and `substr` cuts it to the rest of
// the line.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

// The contents being read: batches are taken in only when their end is seen.
class JournalReader {
public:
    // False when the line is no line of a journal: what follows never reached the disk
    // whole, so reading stops there.
    bool take(std::string_view line) {
        if (line == END) {
            commit_batch();
            return true;
        }
        std::vector<std::string_view> fields = split_fields(line);
        std::vector<std::string> texts;
        for (std::size_t i = 1; i < fields.size(); ++i) {
            std::optional<std::string> text = unescaped(fields[i]);
            // An empty path is refused too, so an empty `temp` in a `Move` can only come from a
            // "file" line.
            if (!text || text->empty()) return false;
            texts.push_back(std::move(*text));
        }
        const std::string_view kind = fields.front();
        if ((kind == FOLDER || kind == MOVED) && texts.size() == 1) {
            batch_.push_back({std::string(kind), std::move(texts[0]), {}, {}});
        } else if (kind == FILE && (texts.size() == 1 || texts.size() == 2)) {
            // Must come before `texts[0]` is moved from below; with one field the final place is a
            // copy of the staged path.
            std::string final = texts.size() == 2 ? std::move(texts[1]) : texts[0];
            batch_.push_back({std::string(kind), std::move(texts[0]), std::move(final), {}});
        } else if (kind == COPY && texts.size() == 3) {
            batch_.push_back(
                {std::string(kind), std::move(texts[0]), std::move(texts[1]), std::move(texts[2])});
        } else {
            return false;
        }
        return true;
    }

    JournalContents contents() && { return std::move(contents_); }

private:
    struct Line {
        std::string kind;
        std::string first;
        std::string second;
        std::string third;
    };

    // Applies the batch in the order written. Lines still in `batch_` when reading stops never get
    // here and are dropped.
    void commit_batch() {
        for (Line& line : batch_) {
            if (line.kind == FOLDER) {
                contents_.made_folders.push_back(std::move(line.first));
            } else if (line.kind == MOVED) {
                contents_.moved_folders.push_back(std::move(line.first));
            } else {
                JournalContents::Move move{line.first, std::move(line.second),
                                           std::move(line.third)};
                // The map holds positions, which stay valid as `moves` grows. After "file a" and a
                // later "file a, b" the list still has one entry for a, in its first position, now
                // with final place b.
                const auto [it, is_new] = move_of_.try_emplace(line.first, contents_.moves.size());
                if (is_new) {
                    contents_.moves.push_back(std::move(move));
                } else {
                    contents_.moves[it->second] = std::move(move);
                }
            }
        }
        batch_.clear();
    }

    std::vector<Line> batch_;
    JournalContents contents_;
    std::unordered_map<std::string, std::size_t> move_of_;
};

}  // namespace

void CommitJournal::begin(const RunLayout& layout) {
    std::error_code error;
    platform::File file = platform::File::create_exclusive(layout.journal_path, error);
    if (error) throw FileError(FileOperation::create_file, layout.journal_path, error);
    file_ = std::move(file);
    // Set only once the file has been created: if `begin` fails because a journal already exists,
    // `roll_back` finds no layout and leaves that journal alone.
    layout_ = run_layout(layout.output_dir, layout.run_id);
    pending_.assign(HEADER);
    pending_.push_back('\n');
}

void CommitJournal::line(std::string_view kind, std::initializer_list<std::string_view> fields) {
    pending_.append(kind);
    for (const std::string_view field : fields) {
        pending_.push_back('\t');
        append_escaped(pending_, field);
    }
    pending_.push_back('\n');
    // May put part of a batch into the file before its end line; a reader ignores that part until
    // the end follows.
    if (pending_.size() >= WRITE_SIZE) write_pending();
}

void CommitJournal::will_make_folder(std::string_view rel) {
    line(FOLDER, {rel});
}

void CommitJournal::will_move_folder(std::string_view rel) {
    line(MOVED, {rel});
}

void CommitJournal::will_move_file(std::string_view staged, std::string_view final) {
    if (staged == final) {
        line(FILE, {staged});
    } else {
        line(FILE, {staged, final});
    }
}

void CommitJournal::will_copy_file(std::string_view staged, std::string_view final,
                                   std::string_view temp) {
    line(COPY, {staged, final, temp});
}

void CommitJournal::write_pending() {
    if (const std::error_code error = file_.write_all(pending_)) {
        throw FileError(FileOperation::write_file, layout_->journal_path, error);
    }
    pending_.clear();
}

void CommitJournal::write_through() {
    pending_.append(END);
    pending_.push_back('\n');
    write_pending();
    if (const std::error_code error = file_.sync()) {
        throw FileError(FileOperation::write_file, layout_->journal_path, error);
    }
    if (!folder_synced_) {
        // The journal's own name must be on disk as well before anything moves.
        platform::sync_folder(layout_->output_dir);
        // Set after the sync has succeeded, so a call that threw leaves it to be done by the next.
        // Once is enough, as the journal keeps its name.
        folder_synced_ = true;
    }
}

void CommitJournal::close() noexcept {
    platform::File closing = std::move(file_);
}

void CommitJournal::roll_back() noexcept {
    if (!layout_) return;
    close();
    // Steps still only in memory were never written through, so none of them was taken.
    pending_.clear();
    try {
        const std::optional<JournalContents> journal = read_commit_journal(layout_->journal_path);
        // A missing journal still leads to `take_back`, with nothing announced.
        take_back(*layout_, journal ? *journal : JournalContents{});
    } catch (...) {
        // Unreadable: the staging folder's removal leaves the output folder as it is.
    }
}

std::optional<JournalContents> read_commit_journal(const fs::path& path) {
    JournalReader reader;
    bool first = true;
    const bool found = platform::read_lines(path, [&](std::string_view line) {
        if (first) {
            first = false;
            // A different or cut-off first line ends the reading with empty contents, not with an
            // error.
            return line == HEADER;
        }
        return reader.take(line);
    });
    if (!found) return std::nullopt;
    return std::move(reader).contents();
}

}  // namespace quelvar
