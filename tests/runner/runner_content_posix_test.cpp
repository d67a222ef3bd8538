#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/runner/runner_fixture.hpp"

namespace quelvar::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// The hash cache in a folder of the test's own, never the user's.
class RunnerContentTest : public RunnerTest {
protected:
    RunnerContentTest() {
        const char* old = ::getenv("XDG_CACHE_HOME");
        if (old != nullptr) old_cache_home_ = old;
        had_cache_home_ = old != nullptr;
        ::setenv("XDG_CACHE_HOME", tree_.text("cache").c_str(), 1);
    }
    ~RunnerContentTest() override {
        if (had_cache_home_) {
            ::setenv("XDG_CACHE_HOME", old_cache_home_.c_str(), 1);
        } else {
            ::unsetenv("XDG_CACHE_HOME");
        }
    }

    std::vector<std::string> logs(const std::vector<UiEvent>& events) {
        std::vector<std::string> texts;
        for (const UiEvent& event : events) {
            if (const std::string* text = event.get<std::string>(EventKey::TEXT)) {
                texts.push_back(*text);
            }
        }
        return texts;
    }

    std::string old_cache_home_;
    bool had_cache_home_ = false;
};

// Photos from two cameras whose counters met: same names, other photos. By name none is
// copied; by name and content every one is, and a second run reads none of them again.
TEST_F(RunnerContentTest, ContentDecidesAndASecondRunTakesTheHashesFromTheCache) {
    tree_.file("parent/A/IMG_0001.JPG", "aaaa");
    tree_.file("parent/B/IMG_0001.JPG", "bbbb");
    tree_.file("parent/B/IMG_0002.JPG", "cc");
    tree_.file("parent/A/IMG_0002.JPG", "cc");  // imported twice: the same photo
    // Files written this very second may change again unseen by their change time: the cache
    // keeps them only once that second is past, as a later run will find it.
    Runner later_runner(
        [recording = recording_](UiEvent event) {
            const std::lock_guard lock(recording->mutex);
            recording->events.push_back(std::move(event));
            recording->changed.notify_all();
        },
        Clock{.wall = [] { return std::time(nullptr) + 3600; }});

    const auto run_later = [&](const Options& run_options) {
        later_runner.start(run_options);
        std::vector<UiEvent> done = wait_for_done();
        while (later_runner.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done;
    };
    Options opts = options();
    opts.match = "name+content";
    opts.dry_run = true;
    std::vector<UiEvent> events = run_later(opts);
    EXPECT_THAT(show(events), Contains("phase{bytes_total=12,name=content,total=4}"));
    EXPECT_THAT(logs(events), Contains("按内容比较：读取 4 个文件，共 12 B"));
    ASSERT_NE(events.back().get<SharedDiff>(EventKey::DIFF), nullptr);
    EXPECT_EQ((*events.back().get<SharedDiff>(EventKey::DIFF))->candidates.size(), 2U);

    events = run_later(opts);
    EXPECT_THAT(logs(events),
                Contains("按内容比较：读取 4 个文件，共 12 B，其中 4 个未改变，取自哈希缓存"));

    // A photo edited in place, of the same size, with its old time put back: its change time
    // moved, and it is read again.
    tree_.file("parent/B/IMG_0002.JPG", "dd");
    tree_.set_mtime("parent/B/IMG_0002.JPG", 1000);
    events = run_later(opts);
    EXPECT_THAT(logs(events),
                Contains("按内容比较：读取 4 个文件，共 12 B，其中 3 个未改变，取自哈希缓存"));
    EXPECT_EQ((*events.back().get<SharedDiff>(EventKey::DIFF))->candidates.size(), 4U);
}

// A file that cannot be read matches nothing by content; the run says so and goes on.
TEST_F(RunnerContentTest, AnUnreadableFileMatchesNothingAndIsNamed) {
    tree_.file("parent/A/x.jpg", "");
    tree_.dir("parent/B");
    ASSERT_EQ(::symlink("missing.jpg", tree_.path("parent/B/x.jpg").c_str()), 0);
    Options opts = options();
    opts.match = "name+content";
    opts.dry_run = true;
    opts.use_hash_cache = false;
    const std::vector<UiEvent> events = run(opts);
    EXPECT_THAT(logs(events),
                Contains("1 个文件无法读取内容，按内容比较时视为与其他文件都不同，例如：" +
                         tree_.text("parent/B/x.jpg")));
    EXPECT_EQ((*events.back().get<SharedDiff>(EventKey::DIFF))->candidates.size(), 2U);
    EXPECT_FALSE(fs::exists(tree_.path("cache/quelvar")));
}

// By name, nothing is read and nothing is said of contents.
TEST_F(RunnerContentTest, MatchingByNameReadsNoContents) {
    tree_.file("parent/A/x.jpg", "1");
    tree_.file("parent/B/x.jpg", "2");
    const std::vector<UiEvent> events = run(options("unique_name", true));
    EXPECT_THAT(show(events), Not(Contains(HasSubstr("name=content"))));
    EXPECT_THAT(logs(events), Not(Contains(HasSubstr("按内容比较"))));
    EXPECT_FALSE(fs::exists(tree_.path("cache/quelvar")));
}

}  // namespace
}  // namespace quelvar::testing
