#pragma once
// The numbered name a file gets where its name is taken: "{stem}_{k}{suffix}", k = 1, 2, 3, …
// The plan, the commit and the review's foreseen destinations all number through here, so
// that what the review foresees is what the commit does.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quelvar {

/// The numbered forms "{stem}_{k}{suffix}" of the last component of a "/"-separated path
/// (the folder part stays), stem and suffix as `split_name` gives them.
class NumberedName {
public:
    explicit NumberedName(std::string_view rel);

    /// The form numbered `k`.
    std::string operator()(std::uint64_t k) const { return prefix_ + std::to_string(k) + suffix_; }

    /// What tells this name's numbering sequence from another's.
    std::string sequence_key() const { return prefix_ + '\0' + suffix_; }

private:
    std::string prefix_;  // the folder part with its "/", then the stem and "_"
    std::string suffix_;
};

/// The first numbered form of `rel` from k = `next` on that `is_free` accepts; `next` is left
/// at that k, so that numbering many equal names can resume where the last one stopped.
template <typename IsFree>
std::string first_free_numbered(std::string_view rel, IsFree&& is_free, std::uint64_t& next) {
    const NumberedName numbered(rel);
    for (;; ++next) {
        std::string name = numbered(next);
        if (is_free(std::as_const(name))) return name;
    }
}

/// `rel` itself when `is_free` accepts it, else its first numbered form, k = 1, 2, 3, …, that
/// `is_free` accepts.
template <typename IsFree>
std::string first_free_name(std::string_view rel, IsFree&& is_free) {
    std::string name(rel);
    if (is_free(std::as_const(name))) return name;
    std::uint64_t k = 1;
    return first_free_numbered(rel, is_free, k);
}

}  // namespace quelvar
