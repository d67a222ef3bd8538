/*
 * Translates events, whose values are looked up by key and type, into calls on a RunDisplay.
 * show_event picks the call by the event's kind and, for a phase, by its name; describe_done words
 * the end of a run. No state is kept between events, so the display gets its calls in the order in
 * which the events are handed in.
 */
#include "runner/run_display.hpp"

#include <string>

namespace quelvar {
namespace {

// Only a missing value is replaced; a 0 that the event carries is passed on as it is.
std::int64_t integer_or(const UiEvent& event, std::string_view key, std::int64_t fallback) {
    const std::int64_t* value = event.get<std::int64_t>(key);
    return value != nullptr ? *value : fallback;
}

// The bytes an event carries, when it carries both figures.
void show_bytes_of(const UiEvent& event, std::int64_t done, RunDisplay& display) {
    const std::int64_t* total = event.get<std::int64_t>(EventKey::BYTES_TOTAL);
    if (total != nullptr) display.show_bytes(done, *total);
}

}  // namespace

void show_event(const UiEvent& event, RunDisplay& display) {
    if (event.kind == EventKind::LOG) {
        const std::string* text = event.get<std::string>(EventKey::TEXT);
        display.show_log(text != nullptr ? std::string_view(*text) : std::string_view());
    } else if (event.kind == EventKind::PHASE) {
        const std::string* name = event.get<std::string>(EventKey::NAME);
        if (name == nullptr) return;
        if (*name == PhaseName::SCAN) {
            display.show_scanning();
        } else if (*name == PhaseName::COPY) {
            display.show_copying(integer_or(event, EventKey::TOTAL, 0));
            // Sets the bytes to 0 of the total as the copy begins, before a file is done. An event
            // without BYTES_TOTAL makes no call here, so a display is not given a total of 0.
            show_bytes_of(event, 0, display);
        } else if (*name == PhaseName::CONTENT) {
            display.show_reading_contents(integer_or(event, EventKey::TOTAL, 0),
                                          integer_or(event, EventKey::BYTES_TOTAL, 0));
        } else if (*name == PhaseName::READ_BACK) {
            display.show_reading_back(integer_or(event, EventKey::TOTAL, 0),
                                      integer_or(event, EventKey::BYTES_TOTAL, 0));
        } else if (*name == PhaseName::CHECK) {
            display.show_checking(integer_or(event, EventKey::TOTAL, 0),
                                  integer_or(event, EventKey::BYTES_TOTAL, 0));
        }
    } else if (event.kind == EventKind::PROGRESS) {
        // The fallback total is 1 so that a share worked out as current / total stays defined when
        // the event lacks a total.
        display.show_progress(integer_or(event, EventKey::CURRENT, 0),
                              integer_or(event, EventKey::TOTAL, 1));
        if (event.has(EventKey::BYTES_DONE)) {
            show_bytes_of(event, integer_or(event, EventKey::BYTES_DONE, 0), display);
        }
    } else if (event.kind == EventKind::COPY_BYTES) {
        // A fallback of 0 would throw a running copy back to its start, so an event without
        // BYTES_DONE is passed over instead.
        if (event.has(EventKey::BYTES_DONE)) {
            show_bytes_of(event, integer_or(event, EventKey::BYTES_DONE, 0), display);
        }
    } else if (event.kind == EventKind::CONTENT_BYTES) {
        display.show_content_bytes(integer_or(event, EventKey::BYTES_DONE, 0),
                                   integer_or(event, EventKey::BYTES_TOTAL, 0));
    } else if (event.kind == EventKind::READ_BYTES) {
        display.show_read_bytes(integer_or(event, EventKey::BYTES_DONE, 0),
                                integer_or(event, EventKey::BYTES_TOTAL, 0));
    } else if (event.kind == EventKind::DONE) {
        display.show_done(describe_done(event));
    }
}

}  // namespace quelvar
