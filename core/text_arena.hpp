#pragma once
// Many small texts stored back to back in a few large blocks.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace quelvar {

/// Owns copies of texts in large blocks: one allocation per block instead of one per text,
/// and no per-text header. A stored view stays valid as long as the arena lives, also when
/// the arena is moved.
class TextArena {
public:
    /// Copies `text` into the arena and returns the view of the copy.
    std::string_view store(std::string_view text) {
        if (text.size() > left_) {
            const std::size_t size = std::max(BLOCK_SIZE, text.size());
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
            free_ = blocks_.back().get();
            left_ = size;
        }
        if (!text.empty()) std::memcpy(free_, text.data(), text.size());
        const std::string_view stored(free_, text.size());
        free_ += text.size();
        left_ -= text.size();
        return stored;
    }

private:
    static constexpr std::size_t BLOCK_SIZE = std::size_t{256} * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
};

}  // namespace quelvar
