/*
 * Builds the events that a run hands to its sink. The functions assemble a payload and pass it
 * through `event`; the overloads with more arguments call the shorter one first and add their keys
 * to its map. A "done" starts from `done_payload`, so a receiver finds the same five keys whatever
 * the outcome, and the further keys tell the outcomes apart. Nothing here keeps state between
 * calls.
 */
#include "runner/ui_event.hpp"

#include <utility>

namespace quelvar {
namespace {

// Payload integers are signed, so a value must not exceed 2^63 - 1 to keep its meaning: 2^64 - 1
// would arrive as -1.
PayloadValue integer(std::uint64_t value) {
    return static_cast<std::int64_t>(value);
}

// Copies `kind` into a string of the event's own, so the event does not depend on what the view
// points to.
UiEvent event(std::string_view kind, Payload payload) {
    return UiEvent{std::string(kind), std::move(payload)};
}

// The keys every "done" has, whatever the outcome.
Payload done_payload(bool ok, bool cancelled, PayloadValue diff, std::string manifest_path,
                     double elapsed) {
    // The keys are turned into strings by hand because a string_view does not convert to
    // std::string implicitly, which the braced list would need.
    return {{std::string(EventKey::OK), ok},
            {std::string(EventKey::CANCELLED), cancelled},
            {std::string(EventKey::DIFF), std::move(diff)},
            {std::string(EventKey::MANIFEST_PATH), std::move(manifest_path)},
            {std::string(EventKey::ELAPSED), elapsed}};
}

}  // namespace

UiEvent scan_phase_event() {
    return event(EventKind::PHASE, {{std::string(EventKey::NAME), std::string(PhaseName::SCAN)}});
}

UiEvent copy_phase_event(std::size_t total) {
    return event(EventKind::PHASE, {{std::string(EventKey::NAME), std::string(PhaseName::COPY)},
                                    {std::string(EventKey::TOTAL), integer(total)}});
}

UiEvent copy_phase_event(std::size_t total, std::uint64_t bytes_total) {
    // From here on the local `event` hides the function of that name. `emplace` below builds the
    // key from the string_view directly and would leave a key that is already there unchanged.
    UiEvent event = copy_phase_event(total);
    event.payload.emplace(EventKey::BYTES_TOTAL, integer(bytes_total));
    return event;
}

UiEvent log_event(std::string text) {
    return event(EventKind::LOG, {{std::string(EventKey::TEXT), std::move(text)}});
}

UiEvent progress_event(std::size_t current, std::size_t total) {
    return event(EventKind::PROGRESS, {{std::string(EventKey::CURRENT), integer(current)},
                                       {std::string(EventKey::TOTAL), integer(total)}});
}

UiEvent progress_event(std::size_t current, std::size_t total, std::uint64_t bytes_done,
                       std::uint64_t bytes_total) {
    // Extends the two-key event, so both forms agree on the file counts: file 1 of 3 with 10 of 30
    // bytes gives current 1, total 3, bytes_done 10 and bytes_total 30.
    UiEvent event = progress_event(current, total);
    event.payload.emplace(EventKey::BYTES_DONE, integer(bytes_done));
    event.payload.emplace(EventKey::BYTES_TOTAL, integer(bytes_total));
    return event;
}

UiEvent copy_bytes_event(std::uint64_t bytes_done, std::uint64_t bytes_total) {
    return event(EventKind::COPY_BYTES,
                 {{std::string(EventKey::BYTES_DONE), integer(bytes_done)},
                  {std::string(EventKey::BYTES_TOTAL), integer(bytes_total)}});
}

UiEvent content_phase_event(std::uint64_t total, std::uint64_t bytes_total) {
    return event(EventKind::PHASE, {{std::string(EventKey::NAME), std::string(PhaseName::CONTENT)},
                                    {std::string(EventKey::TOTAL), integer(total)},
                                    {std::string(EventKey::BYTES_TOTAL), integer(bytes_total)}});
}

UiEvent content_bytes_event(std::uint64_t bytes_done, std::uint64_t bytes_total) {
    return event(EventKind::CONTENT_BYTES,
                 {{std::string(EventKey::BYTES_DONE), integer(bytes_done)},
                  {std::string(EventKey::BYTES_TOTAL), integer(bytes_total)}});
}

UiEvent read_back_phase_event(std::uint64_t total, std::uint64_t bytes_total) {
    return event(EventKind::PHASE,
                 {{std::string(EventKey::NAME), std::string(PhaseName::READ_BACK)},
                  {std::string(EventKey::TOTAL), integer(total)},
                  {std::string(EventKey::BYTES_TOTAL), integer(bytes_total)}});
}

UiEvent check_phase_event(std::uint64_t total, std::uint64_t bytes_total) {
    return event(EventKind::PHASE, {{std::string(EventKey::NAME), std::string(PhaseName::CHECK)},
                                    {std::string(EventKey::TOTAL), integer(total)},
                                    {std::string(EventKey::BYTES_TOTAL), integer(bytes_total)}});
}

UiEvent read_bytes_event(std::uint64_t bytes_done, std::uint64_t bytes_total) {
    return event(EventKind::READ_BYTES,
                 {{std::string(EventKey::BYTES_DONE), integer(bytes_done)},
                  {std::string(EventKey::BYTES_TOTAL), integer(bytes_total)}});
}

UiEvent done_checked_event(std::string_view check, double elapsed) {
    // `ok` is true even when copies are damaged: it says that the check ran to its end, and the
    // finding is in `check` alone.
    Payload payload = done_payload(true, false, NoValue{}, {}, elapsed);
    payload.emplace(EventKey::CHECK, std::string(check));
    return event(EventKind::DONE, std::move(payload));
}

// Carries neither `run_dir` nor `dry_run`, so a receiver that asks for `dry_run` gets null here,
// not false.
UiEvent done_without_candidates_event(SharedDiff diff, double elapsed) {
    return event(EventKind::DONE, done_payload(true, false, std::move(diff), {}, elapsed));
}

UiEvent done_manifest_only_event(SharedDiff diff, std::string manifest_path, double elapsed) {
    Payload payload = done_payload(true, false, std::move(diff), std::move(manifest_path), elapsed);
    payload.emplace(EventKey::DRY_RUN, true);
    return event(EventKind::DONE, std::move(payload));
}

UiEvent done_copied_event(SharedDiff diff, std::string manifest_path, std::string run_dir,
                          double elapsed) {
    Payload payload = done_payload(true, false, std::move(diff), std::move(manifest_path), elapsed);
    payload.emplace(EventKey::RUN_DIR, std::move(run_dir));
    payload.emplace(EventKey::DRY_RUN, false);
    return event(EventKind::DONE, std::move(payload));
}

UiEvent done_copied_event(SharedDiff diff, std::string manifest_path, std::string run_dir,
                          double elapsed, std::size_t copied_files, std::uint64_t copied_bytes) {
    // Six arguments here, four in the call below: the count picks the other overload, so this does
    // not call itself.
    UiEvent event =
        done_copied_event(std::move(diff), std::move(manifest_path), std::move(run_dir), elapsed);
    event.payload.emplace(EventKey::COPIED_FILES, integer(copied_files));
    event.payload.emplace(EventKey::COPIED_BYTES, integer(copied_bytes));
    return event;
}

// `review` must not be null, as its `diff` member is addressed here. The shared_ptr made from it
// points at that member but shares ownership of the whole review, so a receiver that keeps only
// the diff keeps the review alive.
UiEvent done_reviewed_event(SharedReview review, std::string review_path, double elapsed) {
    // The review holds the result; the "diff" key shares it.
    SharedDiff diff(review, &review->diff);
    Payload payload = done_payload(true, false, std::move(diff), {}, elapsed);
    // Moved only after `diff` has been made from it; moving it earlier would leave a null pointer
    // to read through.
    payload.emplace(EventKey::REVIEW, std::move(review));
    payload.emplace(EventKey::REVIEW_PATH, std::move(review_path));
    return event(EventKind::DONE, std::move(payload));
}

// The `diff` key is present but holds NoValue, so `has` returns true for it while
// `get<SharedDiff>` returns null.
UiEvent done_stopped_event(double elapsed) {
    return event(EventKind::DONE, done_payload(false, true, NoValue{}, {}, elapsed));
}

// `ok` and `cancelled` both false mark a failure; a stopped run differs by `cancelled` being true.
UiEvent done_failed_event(std::string error, double elapsed) {
    Payload payload = done_payload(false, false, NoValue{}, {}, elapsed);
    payload.emplace(EventKey::ERROR, std::move(error));
    return event(EventKind::DONE, std::move(payload));
}

}  // namespace quelvar
