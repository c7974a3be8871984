/*
 * Checks describe_event, which turns one UI event into one console line, and human_speed, which
 * formats a rate in bytes per second. Expected lines come from the console_messages format
 * strings, so the tests pin which message and arguments each event maps to, not the wording.
 */
#include "src/ui/console_front_end.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "src/ui/console_messages.hpp"

namespace halvern::ui {
namespace {

namespace status = events::patching_status;

TEST(ConsoleFrontEnd, DescribesEachEventOnOneLine) {
    struct Case {
        events::UiEvent event;
        std::string line;
    };
    // 1572864 bytes per second is 1.5 × 1048576, shown as 1.5 MiB/s. CurrentPatch's flag picks the
    // downloading or the installing message. An error prints its context before its message.
    // PatchingInProgress and PageMessage describe as empty lines.
    const Case cases[] = {
        {events::ui_event::Status{status::Downloading{3, 10, 1572864}},
         fmt::format(console_messages::kDownloadProgress, 3, 10, "1.5 MiB/s")},
        {events::ui_event::Status{status::CurrentPatch{"2024-01-01.thor", false}},
         fmt::format(console_messages::kDownloadingPatch, "2024-01-01.thor")},
        {events::ui_event::Status{status::CurrentPatch{"2024-01-01.thor", true}},
         fmt::format(console_messages::kInstallingPatch, "2024-01-01.thor")},
        {events::ui_event::Status{status::Installing{1, 4}},
         fmt::format(console_messages::kInstallProgress, 1, 4)},
        {events::ui_event::Status{status::Ready{}}, console_messages::kUpToDate},
        {events::ui_event::Status{status::PatchApplied{"picked.thor"}},
         fmt::format(console_messages::kPatchApplied, "picked.thor")},
        {events::ui_event::Status{status::Error{common::Error::canceled("Patching was canceled")}},
         "Error: Patching was canceled"},
        {events::ui_event::Status{
             status::Error{common::Error("Channel was closed").context("Failed to download patches")}},
         "Error: Failed to download patches: Channel was closed"},
        {events::ui_event::PatchingInProgress{true}, ""},
        {events::ui_event::PageMessage{"play"}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_event(c.event), c.line);
}

TEST(ConsoleFrontEnd, SpeedsInHumanUnits) {
    // Below 1024 the rate stays in whole bytes; from 1024 it uses one decimal of the next unit.
    // For example, 2000000 / 1048576 ≈ 1.907, shown as 1.9 MiB/s.
    EXPECT_EQ(human_speed(0), "0 B/s");
    EXPECT_EQ(human_speed(1023), "1023 B/s");
    EXPECT_EQ(human_speed(1024), "1.0 KiB/s");
    EXPECT_EQ(human_speed(2000000), "1.9 MiB/s");
    EXPECT_EQ(human_speed(5ull << 30), "5.0 GiB/s");
}

}  // namespace
}  // namespace halvern::ui
