#include "core/scan/listing_pool.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "core/paths.hpp"
#include "core/scan/walk_rules.hpp"
#include "core/text.hpp"

namespace quelvar {
namespace detail {

// The folders of one walk waiting to be listed, the earliest in walk order first.
struct WalkQueue {
    bool exclude_hidden = false;
    bool served = false;    // the pool lists ahead for the walk
    bool closed = false;    // the walk is gone: nothing more is listed for it
    std::size_t ahead = 0;  // listed or being listed by the pool, not yet taken
    std::vector<std::shared_ptr<ListedFolder>> waiting;  // a heap
};

struct ListingPoolState {
    std::mutex mutex;
    unsigned thread_count = 0;
    // Started by the first walk that needs them: a local scan never does, and pays nothing.
    std::vector<std::thread> threads;
    std::condition_variable work;    // a folder waits and may be listed, or the pool ends
    std::condition_variable listed;  // a pool thread has listed a folder
    std::vector<std::shared_ptr<WalkQueue>> walks;  // in order of registration
    std::size_t ahead_limit = 0;
    bool ending = false;
};

}  // namespace detail

namespace {

using detail::ListingPoolState;
using detail::WalkQueue;
using platform::EntryKind;
using platform::Read;

bool later_in_walk(const std::shared_ptr<ListedFolder>& a, const std::shared_ptr<ListedFolder>& b) {
    return a->order > b->order;
}

// Puts `folder` among the waiting folders of `queue`; call with the lock held.
void wait_in(WalkQueue& queue, const std::shared_ptr<ListedFolder>& folder) {
    queue.waiting.push_back(folder);
    std::push_heap(queue.waiting.begin(), queue.waiting.end(), later_in_walk);
}

// An open that takes longer than this waited for a disk or a network, not for the
// processor: a warm local folder opens in a few microseconds, a network share's in a round
// trip or two of 0.2 ms and more.
constexpr auto SLOW_OPEN = std::chrono::microseconds(100);

// How many slow opens a walk waits through itself before the pool lists ahead for it. A few
// are met on any disk (a cold cache, a busy processor); eight cost a share at most a few
// milliseconds, while starting the threads for a walk that did not need them costs more.
constexpr std::uint64_t SLOW_OPENS_BEFORE_AHEAD = 8;

// Opens `folder` and reads its listing to the end; never throws. Returns whether the open
// was slow.
bool list_folder(ListedFolder& folder, bool exclude_hidden, platform::Listing& listing) noexcept {
    try {
        auto dir = std::make_shared<platform::Directory>();
        const auto started = std::chrono::steady_clock::now();
        folder.open_error = folder.parent
                                ? dir->open_child(*folder.parent, folder.name, folder.path)
                                : dir->open(folder.path);
        const bool slow = std::chrono::steady_clock::now() - started > SLOW_OPEN;
        if (folder.open_error) return slow;  // the parent stays, for a second try
        folder.parent.reset();
        listing.start();
        std::string name;
        EntryKind kind = EntryKind::file;
        for (;;) {
            std::error_code error;
            const Read read = listing.next(*dir, name, kind, error);
            if (read == Read::end) break;
            if (read == Read::failed) {
                folder.read_error = error;
                break;
            }
            folder.entries.push_back({folder.names.size(), name.size(), kind});
            folder.names.append(name);
        }
        // A listing that broke off is either passed over whole or ends the walk: nothing
        // below it is entered.
        if (!folder.read_error) {
            std::uint32_t position = 0;
            for (const ListedEntry& entry : folder.entries) {
                if (entry.kind != EntryKind::directory) continue;
                const std::string_view child_name = folder.name_of(entry);
                if (walk_rules::passes_over(child_name, exclude_hidden)) continue;
                auto child = std::make_shared<ListedFolder>();
                child->parent = dir;
                child->name = child_name;
                child->path = folder.path;
                append_native(child->path, child_name);
                child->order.reserve(folder.order.size() + 1);
                child->order = folder.order;
                child->order.push_back(position++);
                folder.subfolders.push_back(std::move(child));
            }
        }
        folder.dir = std::move(dir);
        return slow;
    } catch (...) {
        folder.failure = std::current_exception();
        return false;
    }
}

// Hands the subfolders of a listed folder to the pool; call with the lock held.
void offer_subfolders(ListingPoolState& pool, WalkQueue& queue, const ListedFolder& folder) {
    if (queue.closed) return;
    for (const std::shared_ptr<ListedFolder>& child : folder.subfolders) {
        wait_in(queue, child);
        // One thread per folder: waking them all only has them fight over the lock.
        pool.work.notify_one();
    }
}

// The earliest waiting folder of the first walk that may have one more listed ahead, with
// its walk; none when there is none. Call with the lock held.
std::pair<std::shared_ptr<ListedFolder>, std::shared_ptr<WalkQueue>> next_folder(
    ListingPoolState& pool) {
    for (const std::shared_ptr<WalkQueue>& queue : pool.walks) {
        if (!queue->served || queue->ahead >= pool.ahead_limit) continue;
        while (!queue->waiting.empty()) {
            std::pop_heap(queue->waiting.begin(), queue->waiting.end(), later_in_walk);
            std::shared_ptr<ListedFolder> folder = std::move(queue->waiting.back());
            queue->waiting.pop_back();
            // The walk takes a folder it needs before the pool reached it. A folder whose
            // parent the walk closed is the walk's to open, unless it hands it back.
            if (folder->stage == ListedFolder::Stage::waiting && folder->parent) {
                return {std::move(folder), queue};
            }
        }
    }
    return {};
}

void serve(const std::shared_ptr<ListingPoolState>& state) {
    ListingPoolState& pool = *state;
    platform::Listing listing;
    std::unique_lock lock(pool.mutex);
    for (;;) {
        auto [folder, queue] = next_folder(pool);
        if (pool.ending) return;
        if (!folder) {
            pool.work.wait(lock);
            continue;
        }
        folder->stage = ListedFolder::Stage::listing;
        ++queue->ahead;
        lock.unlock();
        list_folder(*folder, queue->exclude_hidden, listing);
        lock.lock();
        folder->stage = ListedFolder::Stage::listed;
        offer_subfolders(pool, *queue, *folder);
        pool.listed.notify_all();
    }
}

// Starts the pool's threads unless they run already; call with the lock held. Threads that
// cannot be started are done without: the walks list what nobody else does.
void start_threads(const std::shared_ptr<ListingPoolState>& state) noexcept {
    ListingPoolState& pool = *state;
    if (!pool.threads.empty() || pool.ending) return;
    try {
        pool.threads.reserve(pool.thread_count);
        while (pool.threads.size() < pool.thread_count) pool.threads.emplace_back(serve, state);
    } catch (...) {
    }
}

}  // namespace

WalkListings::WalkListings(std::shared_ptr<detail::ListingPoolState> pool, bool exclude_hidden)
    : pool_(std::move(pool)), queue_(std::make_shared<WalkQueue>()) {
    queue_->exclude_hidden = exclude_hidden;
}

WalkListings::~WalkListings() {
    std::lock_guard lock(pool_->mutex);
    queue_->closed = true;
    queue_->waiting.clear();
    std::erase(pool_->walks, queue_);
    pool_->work.notify_all();  // the walk's share of the pool goes to the others
}

bool WalkListings::list_here(const std::shared_ptr<ListedFolder>& folder) {
    const bool slow = list_folder(*folder, queue_->exclude_hidden, listing_);
    if (!ahead_) {
        // A busy processor makes the odd open slow on a local disk too: only many slow
        // opens, and a good share of all (one in four: on a share nearly every open is slow,
        // on a loaded local disk few are), tell of a disk or network that keeps the walk
        // waiting.
        ++opens_;
        if (slow || every_open_slow_) ++slow_opens_;
        return slow_opens_ >= SLOW_OPENS_BEFORE_AHEAD && slow_opens_ * 4 >= opens_ &&
               pool_->thread_count > 0;
    }
    std::lock_guard lock(pool_->mutex);
    offer_subfolders(*pool_, *queue_, *folder);
    return false;
}

void WalkListings::detach(const std::vector<std::shared_ptr<ListedFolder>>& subfolders,
                          std::size_t from) noexcept {
    // Without listings ahead no pool thread knows the folders: no lock is needed.
    std::unique_lock lock(pool_->mutex, std::defer_lock);
    if (ahead_) lock.lock();
    for (std::size_t i = from; i < subfolders.size(); ++i) {
        ListedFolder& folder = *subfolders[i];
        if (folder.stage == ListedFolder::Stage::waiting) folder.parent.reset();
    }
}

void WalkListings::attach(const std::vector<std::shared_ptr<ListedFolder>>& subfolders,
                          std::size_t from,
                          const std::shared_ptr<const platform::Directory>& parent) {
    std::unique_lock lock(pool_->mutex, std::defer_lock);
    if (ahead_) lock.lock();
    for (std::size_t i = from; i < subfolders.size(); ++i) {
        const std::shared_ptr<ListedFolder>& folder = subfolders[i];
        if (folder->stage != ListedFolder::Stage::waiting || folder->parent) continue;
        folder->parent = parent;
        if (ahead_) {
            wait_in(*queue_, folder);
            pool_->work.notify_one();
        }
    }
}

bool WalkListings::take_root(const std::shared_ptr<ListedFolder>& root) {
    root->stage = ListedFolder::Stage::taken;
    return list_here(root);
}

bool WalkListings::take(const std::shared_ptr<ListedFolder>& folder) {
    if (!ahead_) {
        // No pool thread knows the folders of this walk yet: no lock is needed.
        folder->stage = ListedFolder::Stage::taken;
        return list_here(folder);
    }
    std::unique_lock lock(pool_->mutex);
    if (folder->stage == ListedFolder::Stage::waiting) {
        folder->stage = ListedFolder::Stage::taken;
        lock.unlock();
        return list_here(folder);
    }
    pool_->listed.wait(lock, [&] { return folder->stage == ListedFolder::Stage::listed; });
    folder->stage = ListedFolder::Stage::taken;
    --queue_->ahead;
    pool_->work.notify_one();
    return false;
}

bool WalkListings::list_again(const std::shared_ptr<ListedFolder>& folder) {
    folder->open_error.clear();
    return list_here(folder);
}

void WalkListings::list_ahead(const std::vector<std::shared_ptr<ListedFolder>>& pending) {
    std::lock_guard lock(pool_->mutex);
    start_threads(pool_);
    ahead_ = true;
    queue_->served = true;
    for (const std::shared_ptr<ListedFolder>& folder : pending) wait_in(*queue_, folder);
    pool_->work.notify_all();
}

ListingPool::ListingPool(unsigned threads, ListAhead list_ahead)
    : state_(std::make_shared<detail::ListingPoolState>()), list_ahead_(list_ahead) {
    state_->thread_count = threads;
    // Enough listings ahead to keep every thread busy while the walk reads one, few enough
    // that the open folders they hold stay far below a tight limit on open files.
    state_->ahead_limit = std::size_t{2} * threads;
}

ListingPool::~ListingPool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->ending = true;
        state_->work.notify_all();
    }
    for (std::thread& thread : state_->threads) thread.join();
}

std::unique_ptr<WalkListings> ListingPool::start_walk(bool exclude_hidden) {
    std::unique_ptr<WalkListings> walk(new WalkListings(state_, exclude_hidden));
    std::lock_guard lock(state_->mutex);
    walk->every_open_slow_ = list_ahead_ == ListAhead::after_a_few;
    if (list_ahead_ == ListAhead::always) {
        start_threads(state_);
        walk->ahead_ = true;
        walk->queue_->served = true;
    }
    state_->walks.push_back(walk->queue_);
    return walk;
}

}  // namespace quelvar
