/*
 * Judges addresses and page messages against the operator's origin, which is parsed once from the
 * index address. An address that cannot be parsed never belongs to the operator.
 */
#include "src/ui/page_bridge.hpp"

namespace halvern::ui {

namespace {

std::optional<patcher::transport::Origin> origin_of(std::string_view url) {
    const auto parsed = patcher::transport::Url::parse(url);
    if (!parsed) return std::nullopt;
    return parsed->origin();
}

}  // namespace

PageBridge::PageBridge(std::string_view index_url) : operator_origin_(origin_of(index_url)) {}

bool PageBridge::accepts(const platform::PageMessage& message) const {
    return message.from_top_frame && belongs_to_operator(message.source);
}

bool PageBridge::belongs_to_operator(std::string_view url) const {
    // The first test matters: without it, an unparsable index and an unparsable address would both
    // be empty optionals and compare equal.
    return operator_origin_ && origin_of(url) == operator_origin_;
}

}  // namespace halvern::ui
