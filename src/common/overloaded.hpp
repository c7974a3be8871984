#pragma once

namespace halvern::common {

// Visits a std::variant with one lambda per alternative: std::visit(Overloaded{[](A) {...}, [](B) {...}}, v).
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Spelled out for compilers without aggregate deduction (clang before 17, which builds the fuzz targets).
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace halvern::common
