/*
 * Pieces copied by add() queue under one mutex until the worker thread hashes them, in order, into
 * their digests outside the lock. The worker sleeps until kWakeBytes of buffers wait, the
 * destructor sets stopping_, or drain_until sets draining_ to ask for whatever waits. After each
 * piece, piece_done_ wakes the adding thread. Buffers of hashed pieces return to a spare list,
 * bounded in count and bytes, for add() to reuse.
 */
#include "src/patcher/core/digest_thread.hpp"

namespace halvern::patcher {

namespace {
// Beyond the byte bound, so that many small buffers are not kept either.
constexpr std::size_t kMaxSpareBuffers = 64;
}  // namespace

DigestThread::DigestThread() : thread_([this] { run(); }) {}

DigestThread::~DigestThread() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    piece_added_.notify_one();
    thread_.join();
}

void DigestThread::add(crypto::Sha256& digest, std::string_view bytes) {
    if (bytes.empty()) return;
    std::unique_lock lock(mutex_);
    // An empty queue always admits the piece, so a single piece larger than kMaxWaitingBytes does
    // not wait forever.
    drain_until(lock, [&] { return waiting_.empty() || waiting_bytes_ + bytes.size() <= kMaxWaitingBytes; });
    std::string buffer;
    if (!spare_.empty()) {
        buffer = std::move(spare_.back());
        spare_.pop_back();
        spare_bytes_ -= buffer.capacity();
    }
    // Copied without the lock, so the thread can go on hashing meanwhile.
    lock.unlock();
    buffer.assign(bytes);
    lock.lock();
    // Counted by capacity, not length: a reused 1 MiB spare buffer holding a 10-byte piece still
    // counts at least 1 MiB.
    waiting_bytes_ += buffer.capacity();
    waiting_.push_back({&digest, std::move(buffer)});
    if (waiting_bytes_ >= kWakeBytes) piece_added_.notify_one();
}

void DigestThread::wait_until_done() {
    std::unique_lock lock(mutex_);
    drain_until(lock, [this] { return waiting_.empty(); });
}

void DigestThread::drain_until(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done) {
    if (done()) return;
    draining_ = true;
    piece_added_.notify_one();
    piece_done_.wait(lock, done);
    // Cleared only once done holds, so until then the worker keeps hashing remainders smaller than
    // kWakeBytes.
    draining_ = false;
}

void DigestThread::run() {
    std::unique_lock lock(mutex_);
    const auto worth_waking = [this] {
        return stopping_ || waiting_bytes_ >= kWakeBytes || (draining_ && !waiting_.empty());
    };
    while (true) {
        piece_added_.wait(lock, worth_waking);
        if (stopping_) return;
        hash_waiting(lock);
    }
}

void DigestThread::hash_waiting(std::unique_lock<std::mutex>& lock) {
    while (!waiting_.empty() && !stopping_) {
        // The piece stays at the front while it is hashed: add() only appends, which leaves it in place.
        Piece& piece = waiting_.front();
        lock.unlock();
        piece.digest->update(piece.bytes);
        lock.lock();
        std::string buffer = std::move(waiting_.front().bytes);
        waiting_.pop_front();
        waiting_bytes_ -= buffer.capacity();
        if (spare_.size() < kMaxSpareBuffers && spare_bytes_ + buffer.capacity() <= kMaxWaitingBytes) {
            spare_bytes_ += buffer.capacity();
            spare_.push_back(std::move(buffer));
        }
        piece_done_.notify_all();
    }
}

}  // namespace halvern::patcher
