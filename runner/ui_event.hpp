#pragma once
// One event from the worker to whoever shows a run: a kind and a map of named values.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "core/diff.hpp"
#include "core/scan/review.hpp"

namespace quelvar {

/// The four event kinds, and the bytes copied within files.
namespace EventKind {
inline constexpr std::string_view PHASE = "phase";
inline constexpr std::string_view LOG = "log";
inline constexpr std::string_view PROGRESS = "progress";
inline constexpr std::string_view DONE = "done";
/// How far the copy has got in bytes, between the "progress" of two files; sent now and then
/// while large files are copied.
inline constexpr std::string_view COPY_BYTES = "copy_bytes";
/// How far the comparison of contents has got in bytes; sent now and then while files are
/// read to compare them.
inline constexpr std::string_view CONTENT_BYTES = "content_bytes";
/// How far the read-back of a verified run's copies, or the check of an output folder, has got
/// in bytes; sent now and then while files are read.
inline constexpr std::string_view READ_BYTES = "read_bytes";
}  // namespace EventKind

/// The payload keys, by the kinds that carry them.
namespace EventKey {
inline constexpr std::string_view NAME = "name";            ///< phase: a PhaseName
inline constexpr std::string_view TOTAL = "total";          ///< copy phase, progress: files planned
inline constexpr std::string_view TEXT = "text";            ///< log: the line
inline constexpr std::string_view CURRENT = "current";      ///< progress: files copied so far
inline constexpr std::string_view OK = "ok";                ///< done: the run succeeded
inline constexpr std::string_view CANCELLED = "cancelled";  ///< done: it was stopped
inline constexpr std::string_view ELAPSED = "elapsed";      ///< done: seconds, 1/100
inline constexpr std::string_view DIFF = "diff";            ///< done: the result
inline constexpr std::string_view MANIFEST_PATH = "manifest_path";  ///< done: or empty
inline constexpr std::string_view RUN_DIR = "run_dir";              ///< done: a copying run's
inline constexpr std::string_view DRY_RUN = "dry_run";  ///< done: whether nothing was copied
inline constexpr std::string_view ERROR = "error";      ///< done: a failed run's message
inline constexpr std::string_view REVIEW = "review";    ///< done: a review's result
inline constexpr std::string_view REVIEW_PATH = "review_path";  ///< done: its CSV, or empty
/// copy and content phases, progress, copy_bytes, content_bytes: the bytes the phase moves or
/// reads in all
inline constexpr std::string_view BYTES_TOTAL = "bytes_total";
/// progress, copy_bytes, content_bytes: the bytes moved or read so far, within files as well
inline constexpr std::string_view BYTES_DONE = "bytes_done";
inline constexpr std::string_view COPIED_FILES = "copied_files";  ///< done: a copying run's
inline constexpr std::string_view COPIED_BYTES = "copied_bytes";  ///< done: their sizes in all
/// done of a check of an output folder: a CheckResult
inline constexpr std::string_view CHECK = "check";
}  // namespace EventKey

/// What a check of an output folder found, as its "done" carries it.
namespace CheckResult {
inline constexpr std::string_view INTACT = "intact";    ///< every listed copy is intact
inline constexpr std::string_view DAMAGED = "damaged";  ///< some are changed, missing or unreadable
inline constexpr std::string_view NONE = "none";        ///< there was no checksum file
}  // namespace CheckResult

/// The phases a run announces.
namespace PhaseName {
inline constexpr std::string_view SCAN = "scan";
inline constexpr std::string_view COPY = "copy";
/// The files whose contents decide are read (or their hashes taken from the cache).
inline constexpr std::string_view CONTENT = "content";
/// A verified run reads its staged copies back from the disk to compare them.
inline constexpr std::string_view READ_BACK = "read_back";
/// The copies that an output folder's checksum files list are read to check them.
inline constexpr std::string_view CHECK = "check";
}  // namespace PhaseName

/// The value of a key that is present but holds nothing (the `diff` of a stopped or failed run).
struct NoValue {
    bool operator==(const NoValue&) const = default;
};

/// The difference result carried by a successful "done"; shared, never copied or changed.
using SharedDiff = std::shared_ptr<const DiffResult>;

/// The review carried by the "done" of a run that only reviews; shared, never copied or changed.
using SharedReview = std::shared_ptr<const Review>;

/// One value of a payload: text, integer, real number, boolean, difference result, review or
/// nothing.
using PayloadValue =
    std::variant<NoValue, std::string, std::int64_t, double, bool, SharedDiff, SharedReview>;

/// Key name to value; a key that is not in the map is absent, which differs from NoValue.
using Payload = std::map<std::string, PayloadValue, std::less<>>;

/// One event, built whole on the worker thread and then only read by its receiver.
struct UiEvent {
    std::string kind;
    Payload payload;

    /// True when `key` is in the payload, whatever its value.
    bool has(std::string_view key) const { return payload.find(key) != payload.end(); }

    /// The value of `key` when it is present and holds a `T`; otherwise null.
    template <class T>
    const T* get(std::string_view key) const {
        const auto it = payload.find(key);
        return it == payload.end() ? nullptr : std::get_if<T>(&it->second);
    }
};

// Builders of every event a run sends: each gives its kind exactly the keys it promises.

/// "phase" {name: "scan"}.
UiEvent scan_phase_event();
/// "phase" {name: "copy", total}.
UiEvent copy_phase_event(std::size_t total);
/// "phase" {name: "copy", total, bytes_total}.
UiEvent copy_phase_event(std::size_t total, std::uint64_t bytes_total);
/// "phase" {name: "content", total, bytes_total}: `total` files of `bytes_total` bytes are read
/// to compare their contents.
UiEvent content_phase_event(std::uint64_t total, std::uint64_t bytes_total);

/// "content_bytes" {bytes_done, bytes_total}.
UiEvent content_bytes_event(std::uint64_t bytes_done, std::uint64_t bytes_total);

/// "phase" {name: "read_back", total, bytes_total}: `total` copies of `bytes_total` bytes are
/// read back.
UiEvent read_back_phase_event(std::uint64_t total, std::uint64_t bytes_total);
/// "phase" {name: "check", total, bytes_total}: `total` copies of `bytes_total` bytes are read
/// to check them.
UiEvent check_phase_event(std::uint64_t total, std::uint64_t bytes_total);
/// "read_bytes" {bytes_done, bytes_total}.
UiEvent read_bytes_event(std::uint64_t bytes_done, std::uint64_t bytes_total);

/// "log" {text}.
UiEvent log_event(std::string text);
/// "progress" {current, total}.
UiEvent progress_event(std::size_t current, std::size_t total);
/// "progress" {current, total, bytes_done, bytes_total}.
UiEvent progress_event(std::size_t current, std::size_t total, std::uint64_t bytes_done,
                       std::uint64_t bytes_total);
/// "copy_bytes" {bytes_done, bytes_total}.
UiEvent copy_bytes_event(std::uint64_t bytes_done, std::uint64_t bytes_total);
/// "done" of a run that found no candidates: {ok, cancelled, diff, manifest_path "", elapsed}.
UiEvent done_without_candidates_event(SharedDiff diff, double elapsed);
/// "done" of a manifest-only run: its manifest and dry_run true.
UiEvent done_manifest_only_event(SharedDiff diff, std::string manifest_path, double elapsed);
/// "done" of a copying run: its manifest, its run folder and dry_run false.
UiEvent done_copied_event(SharedDiff diff, std::string manifest_path, std::string run_dir,
                          double elapsed);
/// "done" of a run that only reviewed what it would do and wrote nothing but the review's CSV
/// (when `review_path` is not empty): the keys of a run without candidates, its review and
/// that path.
UiEvent done_reviewed_event(SharedReview review, std::string review_path, double elapsed);
/// The same, with what was copied: copied_files and copied_bytes (the files' sizes in all).
UiEvent done_copied_event(SharedDiff diff, std::string manifest_path, std::string run_dir,
                          double elapsed, std::size_t copied_files, std::uint64_t copied_bytes);
/// "done" of a check of an output folder that ran to its end: ok, no diff, no manifest, and
/// `check`, a CheckResult.
UiEvent done_checked_event(std::string_view check, double elapsed);
/// "done" of a stopped run: cancelled, no diff, no manifest.
UiEvent done_stopped_event(double elapsed);
/// "done" of a failed run: its error, no diff, no manifest.
UiEvent done_failed_event(std::string error, double elapsed);

}  // namespace quelvar
