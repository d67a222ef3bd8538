#pragma once
// The hashes of files read before, kept between runs, so that a run over folders that mostly
// did not change reads only what did. An entry is found by the file's identity and gives its
// hash only while the file's size, modification time and change time are still those it was
// hashed with: a file rewritten in place with its old modification time put back has a new
// change time, and a file put in another's place has another identity.
//
// Nothing the cache meets makes a run wrong or stops it: a cache that cannot be used (no
// folder for it, a folder it may not write, a full disk, another run holding it too long)
// answers nothing and keeps nothing, and a damaged file, or another program's, at its name is
// set aside and a new one made.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/clock.hpp"
#include "core/content/content_hash.hpp"
#include "core/platform/file_status.hpp"

namespace quelvar {

/// What the cache met that its owner may want to log.
struct CacheNotice {
    enum class Kind {
        set_aside,  ///< the file at the cache's name was damaged or another program's
        unusable,   ///< the cache could not be opened or made: this run keeps no hashes
    };
    Kind kind = Kind::unusable;
    std::filesystem::path file;   ///< the cache's file
    std::filesystem::path aside;  ///< where a file set aside went, if one was
};

/// How much a hash cache keeps. An entry takes 65 to 80 bytes on disk (measured: 2,000,000
/// entries took 133 MB, the files below /usr 77 bytes each): the default bound is a file of
/// at most about 160 MB.
struct HashCacheLimits {
    /// The most entries kept: past it, the longest unseen go, down to nine tenths of it.
    std::int64_t max_entries = 2'000'000;
    /// An entry not looked up or stored for this many days goes.
    std::int64_t keep_days = 90;
    /// An entry's "last seen" day is renewed by a lookup only when it is this many days old,
    /// so that runs do not rewrite the entries they find: a file met at least every
    /// `keep_days - renew_days` days stays.
    std::int64_t renew_days = 30;
};

/// A persistent map from a file's identity and status to its content hash: one SQLite
/// database, `hashes.sqlite3`, in the folder it is given. Lookups and stores may come from
/// several threads at once, and several processes may use one cache at a time. Stores are
/// written in batches; a batch that cannot be written is dropped. The limits are enforced
/// when the cache closes, once a day at most, and the bound also whenever a batch passes it.
class HashCache {
public:
    /// The file name of the cache in its folder.
    static constexpr const char* FILE_NAME = "hashes.sqlite3";

    /// A cache that knows nothing and keeps nothing.
    HashCache() noexcept;

    /// Opens the cache in `folder`, making the folder and the file when they are missing;
    /// `clock.wall` dates its entries, and `limits` bound them. A file at the cache's name that is
    /// damaged or another program's is set aside beside it (`hashes.sqlite3.damaged-<time>`) and a
    /// new one made. Never throws for anything the file system does: a cache that cannot be opened
    /// works as the empty cache, and says so in its notice.
    explicit HashCache(const std::filesystem::path& folder, Clock clock = {},
                       HashCacheLimits limits = {});

    HashCache(HashCache&&) noexcept;
    HashCache& operator=(HashCache&&) noexcept;
    HashCache(const HashCache&) = delete;
    HashCache& operator=(const HashCache&) = delete;

    /// Closes the cache as `close` does. Never throws.
    ~HashCache();

    /// True while lookups and stores reach a file.
    bool usable() const noexcept;

    /// The hash kept for the file of status `status` (read with its identity), when an entry
    /// for its identity has exactly its size, modification time and change time; nothing
    /// otherwise, or when `status` carries no identity. Safe on several threads at once.
    std::optional<ContentHash> lookup(const platform::FileStatus& status) noexcept;

    /// Keeps `hash` for the file of status `status`, replacing what was kept for its identity,
    /// unless `status` carries no identity, or the file changed within the last seconds (a
    /// change in the same tick of the file system's clock would not move its change time).
    /// Written with the next batch. Safe on several threads at once.
    void store(const platform::FileStatus& status, const ContentHash& hash) noexcept;

    /// Writes the pending stores now. Never throws.
    void flush() noexcept;

    /// Writes what is pending, prunes when that is due, closes the file, and sets aside a file
    /// found damaged meanwhile: the cache then knows nothing, and `take_notice` tells what it
    /// met. Not while other threads use the cache. Never throws.
    void close() noexcept;

    /// What the cache met since this was last asked (a damaged file set aside, or no cache at
    /// all), once; nothing when there is nothing to tell.
    std::optional<CacheNotice> take_notice();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quelvar
