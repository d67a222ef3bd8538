#pragma once
// A review of many files made without a disk, for the review window's tests and its timing.

#include <cstdint>
#include <memory>
#include <string>

#include "runner/ui_event.hpp"

namespace quelvar::testing {

/// A review of `files` files in ten folders "folder0" to "folder9" (file i in folder i % 10,
/// named "dir{i % 97}/IMG_{i}.JPG", of size (i * 7919) % 100000), every third one (i % 3 == 0)
/// left out because its name is also in the next folder, the others copied to "/out/{rel}".
inline SharedReview synthetic_review(std::uint32_t files) {
    auto review = std::make_shared<Review>();
    DiffExplanation& explanation = review->explanation;
    for (int f = 0; f < 10; ++f) {
        explanation.folders.push_back({"folder" + std::to_string(f), "/p/f", 0});
    }
    TextArena& texts = explanation.texts.emplace_back();
    review->diff.candidates.reserve(files);
    review->destinations.reserve(files);
    explanation.files.reserve(files);
    for (std::uint32_t i = 0; i < files; ++i) {
        ExplainedFile file;
        file.rel_path =
            texts.store("dir" + std::to_string(i % 97) + "/IMG_" + std::to_string(i) + ".JPG");
        file.size = (i * 7919U) % 100000U;
        file.mtime_ns = 1'600'000'000'000'000'000LL + i;
        file.folder = i % 10;
        if (i % 3 == 0) {
            file.reason = SkipReason::name_in_other_folders;
            file.deciding_folder = (i + 1) % 10;
            file.detail = 1;
        } else {
            file.detail = static_cast<std::uint32_t>(review->diff.candidates.size());
            review->diff.candidates.push_back(
                {"/p/f/" + std::string(file.rel_path), "folder", std::string(file.rel_path)});
            review->destinations.push_back("/out/" + std::string(file.rel_path));
        }
        explanation.files.push_back(file);
    }
    return review;
}

}  // namespace quelvar::testing
