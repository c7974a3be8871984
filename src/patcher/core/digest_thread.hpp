#pragma once

// SHA-256 digests of several byte streams, taken on a thread of their own, so that the thread receiving
// the bytes only copies them and can go on receiving while another core hashes.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "src/crypto/sha256.hpp"

namespace halvern::patcher {

class DigestThread {
public:
    // At most this much copied data waits for the thread; past it, add() waits for the thread to catch up.
    static constexpr std::size_t kMaxWaitingBytes = std::size_t{2} << 20;
    // The thread wakes once this much waits (or when waited for), rather than for every small piece.
    static constexpr std::size_t kWakeBytes = std::size_t{256} << 10;

    DigestThread();
    // Drops what is still waiting, so the digests given to add() need to live only as long as this object.
    ~DigestThread();
    DigestThread(const DigestThread&) = delete;
    DigestThread& operator=(const DigestThread&) = delete;

    // Copies the bytes, which the thread adds to the digest later, in the order they were given. Called from
    // one thread only, as is wait_until_done.
    void add(crypto::Sha256& digest, std::string_view bytes);
    // Returns once every byte given so far is in its digest.
    void wait_until_done();

private:
    struct Piece {
        crypto::Sha256* digest;
        std::string bytes;
    };

    // Has the thread hash whatever waits, however little, until `done` holds.
    void drain_until(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);
    void run();
    // Hashes the waiting pieces until none is left; called and returns with the lock held.
    void hash_waiting(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable piece_added_;
    std::condition_variable piece_done_;
    std::deque<Piece> waiting_;
    // Capacity of the waiting pieces' buffers, including the one being hashed.
    std::size_t waiting_bytes_ = 0;
    // Set while wait_until_done waits, so that the thread hashes whatever is waiting.
    bool draining_ = false;
    // Buffers of hashed pieces, kept for the next pieces rather than allocated again.
    std::vector<std::string> spare_;
    std::size_t spare_bytes_ = 0;
    // Set by the destructor: a flag under the mutex rather than a stop token, whose waits are the likeliest
    // cause of a hang seen under Wine.
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace halvern::patcher
