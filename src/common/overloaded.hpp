#pragma once

namespace halvern::common {

// Visits a std::variant with one lambda per alternative: std::visit(Overloaded{[](A) {...}, [](B) {...}}, v).
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

}  // namespace halvern::common
