#pragma once
// One event from the worker to whoever shows a run: a kind and a map of named values.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "core/diff.hpp"

namespace quelvar {

/// The four event kinds.
namespace EventKind {
inline constexpr std::string_view PHASE = "phase";
inline constexpr std::string_view LOG = "log";
inline constexpr std::string_view PROGRESS = "progress";
inline constexpr std::string_view DONE = "done";
}  // namespace EventKind

/// The value of a key that is present but holds nothing (the `diff` of a stopped or failed run).
struct NoValue {
    bool operator==(const NoValue&) const = default;
};

/// The difference result carried by a successful "done"; shared, never copied or changed.
using SharedDiff = std::shared_ptr<const DiffResult>;

/// One value of a payload: text, integer, real number, boolean, difference result or nothing.
using PayloadValue = std::variant<NoValue, std::string, std::int64_t, double, bool, SharedDiff>;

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

}  // namespace quelvar
