#pragma once

// The result type of the whole code base, the launcher's and the archive library's alike: tl::expected
// whose results cannot be dropped without a word, and TRY, which hands a failure up to the caller.

#include <type_traits>
#include <utility>

#include <tl/expected.hpp>

namespace support {

// tl::expected that must be used: a call whose result is ignored is a warning (an error under -Werror).
// Cast to void where dropping a failure is what is meant.
template <typename T, typename E>
class [[nodiscard]] Expected : public tl::expected<T, E> {
public:
    using Base = tl::expected<T, E>;
    using Base::Base;

    Expected() = default;
    // From what tl::expected's own operations (map, map_error, ...) give.
    Expected(Base plain) : Base(std::move(plain)) {}  // NOLINT: implicit, like the other conversions
};

namespace detail {

template <typename T, typename E>
T take_value(tl::expected<T, E>&& result) {
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace detail

}  // namespace support

// and_then accepts only functions that give a tl::expected: Expected is one.
template <typename T, typename E>
struct tl::detail::is_expected_impl<support::Expected<T, E>> : std::true_type {};

// TRY(expression): the value of a successful result; a failure returns its error from the enclosing
// function at once, which must return a result with the same error type. Uses a statement expression
// (GCC and Clang).
#define TRY(...)                                                                   \
    ({                                                                             \
        auto try_result_ = (__VA_ARGS__);                                          \
        if (!try_result_) return ::tl::unexpected(std::move(try_result_).error()); \
        ::support::detail::take_value(std::move(try_result_));                     \
    })
