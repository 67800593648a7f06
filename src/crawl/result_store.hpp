#pragma once
// The page records of one crawl, kept compact until the command answers with them.
//
// A large crawl holds tens of thousands of records, and much of their text repeats: every page
// lists the same site links. Each distinct text of that kind is stored once and records refer to
// it by number; the audit is kept as findings, a few numbers per check. The rest of
// a record (numbers, references and the texts that belong to its page alone) is packed into a
// byte string and compressed, outside the store's lock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/records.hpp"

namespace tessaloom::crawl {

class ResultStore {
public:
    /// Keeps at most `keep` records: once more are pushed, the answer cannot carry them and the
    /// store only counts them, holding none (a crawl of 50,000 pages otherwise held its first
    /// 5,000 records, about 13 MB, until it ended, for nothing).
    explicit ResultStore(std::size_t keep = std::numeric_limits<std::size_t>::max()) : keep_(keep) {}

    /// Appends a copy of `record` (while no more than `keep` were pushed); returns the number of
    /// records pushed so far.
    std::size_t push(const CrawlResult& record);
    /// The records pushed so far, kept or not.
    std::size_t size() const;

    /// The crawl task the records were stored in.
    void set_task_id(std::int64_t id) { task_id_.store(id); }
    std::int64_t task_id() const { return task_id_.load(); }

    /// The kept records in the order they were pushed; the store is empty afterwards.
    std::vector<CrawlResult> take();

    /// The records as one compact JSON array (each element as CrawlResult writes itself, without
    /// its "seo_audit" key when `audits` is false), in the order they were pushed. Records are
    /// released as they are written, so the text and the records are not both held in full. The
    /// store is empty afterwards.
    std::string take_json(bool audits = true);

private:
    struct Record {
        std::string bytes;         // the packed record, compressed unless that did not help
        std::uint32_t size = 0;    // its packed size before compression
        bool compressed = false;
    };

    std::uint32_t intern(std::string_view text);
    std::string pack(const CrawlResult& record);
    CrawlResult unpack(const Record& record) const;
    void write_json(const Record& record, std::string& buffer, std::string& out, bool audits) const;
    /// The packed bytes of `record`, decompressed into `buffer` when needed.
    static std::string_view packed(const Record& record, std::string& buffer);
    void clear_locked();
    /// Lets go of every record and text once no push is filling its slot.
    void drop_when_idle_locked();

    mutable std::mutex mutex_;
    std::deque<std::string> strings_;
    std::unordered_map<std::string_view, std::uint32_t> index_;
    std::deque<Record> records_;
    std::size_t keep_;
    std::size_t pushed_ = 0;
    std::size_t packing_ = 0;  // pushes compressing their record outside the lock
    std::atomic<std::int64_t> task_id_{0};
};

}  // namespace tessaloom::crawl
