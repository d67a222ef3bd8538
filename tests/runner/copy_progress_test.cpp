/*
 * Tests the two halves of copy progress. CopyProgress adds up the bytes moved in files copied side
 * by side and calls back with a running total, either from within a file or when one is done.
 * CopyMeter turns counts of files and bytes into a share between 0 and 1. Both have to hold their
 * figures steady when late, smaller or too large numbers arrive.
 */
#include "runner/copy_progress.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "runner/copy_meter.hpp"

namespace quelvar {
namespace {

// The reports of one copy, as "within:done/total" and "file:done/total", in order.
struct Reports {
    // Both callbacks append to this one list, so a test can check how the two kinds of report
    // interleave.
    std::vector<std::string> seen;
    // The callback holds a pointer to this object, which must therefore outlive the CopyProgress
    // that calls it and stay in place.
    CopyProgress::Report within() {
        return [this](std::uint64_t done, std::uint64_t total) {
            seen.push_back("within:" + std::to_string(done) + "/" + std::to_string(total));
        };
    }
    CopyProgress::Report file() {
        return [this](std::uint64_t done, std::uint64_t total) {
            seen.push_back("file:" + std::to_string(done) + "/" + std::to_string(total));
        };
    }
};

TEST(CopyProgressTest, FilesCountWholeAndFilesInFlightWithWhatTheyMoved) {
    Reports reports;
    CopyProgress progress({4000, 1000, 5000}, reports.within());
    EXPECT_EQ(progress.total(), 10000u);
    progress.moved(0, 1500);
    // Files in flight add up: 1500 + 2000 = 3500.
    progress.moved(2, 2000);  // a later file, copied alongside
    progress.moved(0, 1000);  // a smaller figure than before changes nothing
    // File 0 now counts its full 4000 instead of 1500, so the total is 4000 + 2000 = 6000.
    progress.file_done(0, reports.file());
    progress.moved(0, 9999);  // a file done counts whole, never more
    progress.moved(1, 5000);  // a file that grew counts no more than its size
    // The file already counted in full, so the total stays at 7000, yet finishing it still sends a
    // report.
    progress.file_done(1, reports.file());
    progress.moved(2, 6000);
    progress.file_done(2, reports.file());
    EXPECT_EQ(reports.seen,
              (std::vector<std::string>{"within:1500/10000", "within:3500/10000", "file:6000/10000",
                                        "within:7000/10000", "file:7000/10000",
                                        "within:10000/10000", "file:10000/10000"}));
}

TEST(CopyProgressTest, ReportsFromWithinFilesComeAtMostEveryThousandthOfTheWhole) {
    Reports reports;
    CopyProgress progress({1'000'000}, reports.within());
    // A thousandth of the whole is 1000 bytes, so one move in ten reports. The loop ends at
    // 999,900, short of the last thousandth, which comes with file_done.
    for (std::uint64_t moved = 100; moved < 1'000'000; moved += 100) progress.moved(0, moved);
    progress.file_done(0, reports.file());
    ASSERT_EQ(reports.seen.size(), 1000u);  // 999 from within, then the file
    EXPECT_EQ(reports.seen.front(), "within:1000/1000000");
    EXPECT_EQ(reports.seen.back(), "file:1000000/1000000");
}

TEST(CopyProgressTest, ReportsNeverGoBackWhateverTheThreads) {
    constexpr std::size_t FILES = 64;
    // Slot 0 holds the last total reported from within files, slot 1 the last from finished files.
    // Each new report is compared with both.
    std::vector<std::uint64_t> last(2, 0);
    bool went_back = false;
    const auto check = [&](std::size_t who) {
        // who is captured by value because the returned callback outlives the call to check.
        return [&, who](std::uint64_t done, std::uint64_t) {
            // Called with the progress locked: no two reports at once.
            went_back = went_back || done < last[0] || done < last[1];
            last[who] = done;
        };
    };
    CopyProgress progress(std::vector<std::uint64_t>(FILES, 1 << 20), check(0));
    std::vector<std::thread> copying;
    for (std::size_t worker = 0; worker < 4; ++worker) {
        copying.emplace_back([&progress, worker] {
            // Each worker takes every fourth item, so no two threads move the same file.
            for (std::size_t item = worker; item < FILES; item += 4) {
                for (std::uint64_t moved = 1 << 16; moved <= (1 << 20); moved += 1 << 16) {
                    progress.moved(item, moved);
                }
            }
        });
    }
    // Runs while the workers are still moving bytes, so a file may be marked done before, between
    // or after its moves.
    for (std::size_t item = 0; item < FILES; ++item) progress.file_done(item, check(1));
    // The workers write went_back and last through the callback, so both are read only after the
    // join.
    for (std::thread& thread : copying) thread.join();
    EXPECT_FALSE(went_back);
    // By the last file_done every file counts whole, so that report must equal the total.
    EXPECT_EQ(last[1], progress.total());
}

}  // namespace
}  // namespace quelvar

namespace quelvar {
namespace {

TEST(CopyMeterTest, ShareWeighsEachFileByItsBytesAndItsOwnCost) {
    constexpr std::int64_t COST = FILE_COST_BYTES;
    struct Case {
        const char* name;
        std::int64_t files_done, files_total, bytes_done, bytes_total;
        double share;
    };
    // The share is (bytes done + files done * COST) / (bytes total + files total * COST). Two
    // large files give 5 / (18 + 2) = 0.25, and the many small ones (99 + 99) / (200 + 100).
    // Without bytes, COST cancels out and the files alone decide; with no files the share is 0
    // rather than a division by zero.
    const Case cases[] = {
        {"bytes unknown: files alone", 1, 4, 0, 0, 0.25},
        {"empty files: files alone", 3, 4, 0, 0, 0.75},
        {"within the first of two large files", 0, 2, 5 * COST, 18 * COST, 0.25},
        {"many small files done, one large left", 99, 100, 99 * COST, 200 * COST, 198.0 / 300.0},
        {"all done", 2, 2, 6 * COST, 6 * COST, 1.0},
        {"no files", 0, 0, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        CopyMeter meter;
        meter.start(c.files_total);
        meter.count_files(c.files_done, c.files_total);
        meter.count_bytes(c.bytes_done, c.bytes_total);
        EXPECT_DOUBLE_EQ(meter.share(), c.share) << c.name;
        EXPECT_EQ(meter.knows_bytes(), c.bytes_total > 0) << c.name;
    }
}

TEST(CopyMeterTest, BytesNeverGoBackAndANewCopyStartsAfresh) {
    CopyMeter meter;
    meter.start(2);
    meter.count_bytes(600, 1000);
    // A smaller figure is ignored and a figure above the total, as below, is cut to it.
    meter.count_bytes(400, 1000);
    EXPECT_EQ(meter.bytes_done(), 600);
    meter.count_bytes(5000, 1000);
    EXPECT_EQ(meter.bytes_done(), 1000);
    // Starting again clears the bytes and their total, so the meter no longer knows bytes until
    // the next count arrives.
    meter.start(3);
    EXPECT_EQ(meter.bytes_done(), 0);
    EXPECT_FALSE(meter.knows_bytes());
    EXPECT_EQ(meter.files_total(), 3);
}

}  // namespace
}  // namespace quelvar
