#pragma once
// Folders opened and listed ahead of the walks that read them, by a pool of threads: on a
// network share every listing costs round trips, and only many at once hide them.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/platform/directory.hpp"

namespace quelvar {

/// One entry of a folder's listing, as the walk judges it; its name is kept in the
/// folder's `names`.
struct ListedEntry {
    std::size_t offset;
    std::size_t size;
    platform::EntryKind kind;
};

/// A folder of a walk, opened and listed whole by the pool or by the walk itself.
struct ListedFolder {
    /// The open parent the folder is opened relative to; none for the root.
    std::shared_ptr<const platform::Directory> parent;
    std::string name;  ///< its name in the parent; "" for the root
    std::string path;  ///< its native path as walked
    /// Its position in walk order: the positions of it and its ancestors among their
    /// siblings, so that walk order is the order of these sequences.
    std::vector<std::uint32_t> order;

    std::error_code open_error;                             ///< why it could not be opened
    std::shared_ptr<const platform::Directory> dir;         ///< open once listed
    std::vector<ListedEntry> entries;                       ///< in listing order
    std::string names;                                      ///< the entries' names, in a row
    std::error_code read_error;                             ///< why the listing broke off
    std::vector<std::shared_ptr<ListedFolder>> subfolders;  ///< to enter, in walk order
    std::exception_ptr failure;  ///< anything else that went wrong while listing

    /// The name of one of its entries.
    std::string_view name_of(const ListedEntry& entry) const {
        return std::string_view(names).substr(entry.offset, entry.size);
    }

    /// Who has the folder; guarded by the pool's lock.
    enum class Stage { waiting, listing, listed, taken } stage = Stage::waiting;
};

/// When the pool starts to list ahead for a walk.
enum class ListAhead {
    when_slow,    ///< once the walk's folders turn out slow to open
    after_a_few,  ///< as when slow, every open counting as slow: after a few folders
    always,       ///< from the walk's root on
};

namespace detail {
struct ListingPoolState;
struct WalkQueue;
}  // namespace detail

/// The folders of one walk that the pool lists ahead. Made by `ListingPool::start_walk`;
/// the walk takes its folders one by one in walk order.
class WalkListings {
public:
    WalkListings(const WalkListings&) = delete;
    WalkListings& operator=(const WalkListings&) = delete;
    /// Stops listing ahead for this walk; folders being listed finish on their own.
    ~WalkListings();

    // Each call below that lists a folder returns true when the pool should start listing
    // ahead for this walk: folders are slow to open, and the pool does not list ahead yet. The walk
    // then hands over the folders it has still to enter with `list_ahead`.

    /// Lists the walk's root, a folder with only its path set, on the calling thread.
    bool take_root(const std::shared_ptr<ListedFolder>& root);

    /// `folder`, one of the subfolders of a folder taken before, once it is listed: waits
    /// while a pool thread lists it, lists it on the calling thread when none has started.
    bool take(const std::shared_ptr<ListedFolder>& folder);

    /// Lists `folder` again on the calling thread, after an error that says nothing about
    /// the folder (the pool's own open folders may be what ran out).
    bool list_again(const std::shared_ptr<ListedFolder>& folder);

    /// Has the pool list ahead for this walk from now on, starting with `pending`: every
    /// subfolder found so far that the walk has still to enter.
    void list_ahead(const std::vector<std::shared_ptr<ListedFolder>>& pending);

    /// Lets the subfolders of `subfolders` from `from` on that wait to be opened forget their
    /// open parent: the walk closes it, and opens them itself once it has opened it again.
    void detach(const std::vector<std::shared_ptr<ListedFolder>>& subfolders,
                std::size_t from) noexcept;

    /// Gives the subfolders of `subfolders` from `from` on that wait to be opened their
    /// parent again, `parent`, opened again by the walk; the pool may list them ahead again.
    void attach(const std::vector<std::shared_ptr<ListedFolder>>& subfolders, std::size_t from,
                const std::shared_ptr<const platform::Directory>& parent);

private:
    friend class ListingPool;
    WalkListings(std::shared_ptr<detail::ListingPoolState> pool, bool exclude_hidden);
    bool list_here(const std::shared_ptr<ListedFolder>& folder);
    std::shared_ptr<detail::ListingPoolState> pool_;
    std::shared_ptr<detail::WalkQueue> queue_;
    platform::Listing listing_;  // for the folders the walk lists itself
    // Whether the pool lists ahead; changed under the pool's lock, read by the walk alone.
    bool ahead_ = false;
    bool every_open_slow_ = false;
    std::uint64_t opens_ = 0;  // by the walk itself, while the pool does not list ahead
    std::uint64_t slow_opens_ = 0;
};

/// Threads that open and list folders for any number of walks at once, the folders that
/// the walks need first before others, and no more than a few listings ahead of each walk.
/// A walk whose folders open quickly (a local disk with its cache warm) lists them itself:
/// there, handing listings between threads costs more than it saves.
class ListingPool {
public:
    /// A pool of `threads` threads that list ahead for each walk as `list_ahead` says; they
    /// start when a walk first needs them.
    explicit ListingPool(unsigned threads, ListAhead list_ahead = ListAhead::when_slow);
    ListingPool(const ListingPool&) = delete;
    ListingPool& operator=(const ListingPool&) = delete;
    /// Ends the threads once their current listing is done; walks should be gone by then.
    ~ListingPool();

    /// Registers a walk; walks registered earlier are served first. Hidden subfolders are
    /// not entered when `exclude_hidden` is set.
    std::unique_ptr<WalkListings> start_walk(bool exclude_hidden);

private:
    std::shared_ptr<detail::ListingPoolState> state_;
    ListAhead list_ahead_;
};

}  // namespace quelvar
