#pragma once

// Races two polled operations: the first to give a value decides, and the caller then drops the loser,
// which abandons it. On every poll the order in which the two are asked is picked at random, so neither
// side wins by position when both are ready at the same moment.

#include <functional>
#include <optional>
#include <random>
#include <type_traits>
#include <utility>
#include <variant>

namespace halvern::patcher {

// Picks whether the first operation is polled first; random unless a test fixes it.
using PollOrder = std::function<bool()>;

inline PollOrder random_poll_order() {
    return [engine = std::minstd_rand(std::random_device{}()),
            coin = std::bernoulli_distribution(0.5)]() mutable { return coin(engine); };
}

// A poll function giving std::variant<First, Second>: index 0 when the first operation won.
template <class PollFirst, class PollSecond>
auto first_of(PollFirst first, PollSecond second, PollOrder first_goes_first = random_poll_order()) {
    using First = typename std::invoke_result_t<PollFirst&>::value_type;
    using Second = typename std::invoke_result_t<PollSecond&>::value_type;
    using Winner = std::variant<First, Second>;
    return [first = std::move(first), second = std::move(second),
            first_goes_first = std::move(first_goes_first)]() mutable -> std::optional<Winner> {
        auto poll_first = [&]() -> std::optional<Winner> {
            if (auto ready = first()) return Winner(std::in_place_index<0>, std::move(*ready));
            return std::nullopt;
        };
        auto poll_second = [&]() -> std::optional<Winner> {
            if (auto ready = second()) return Winner(std::in_place_index<1>, std::move(*ready));
            return std::nullopt;
        };
        if (first_goes_first()) {
            if (auto winner = poll_first()) return winner;
            return poll_second();
        }
        if (auto winner = poll_second()) return winner;
        return poll_first();
    };
}

}  // namespace halvern::patcher
