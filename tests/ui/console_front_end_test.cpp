#include "src/ui/console_front_end.hpp"

#include <gtest/gtest.h>

namespace halvern::ui {
namespace {

namespace status = patching_status;

TEST(ConsoleFrontEnd, DescribesEachEventOnOneLine) {
    struct Case {
        UiEvent event;
        const char* line;
    };
    const Case cases[] = {
        {ui_event::Status{status::Downloading{3, 10, 1572864}},
         "Downloading: 3 of 10 patches done, 1.5 MiB/s"},
        {ui_event::Status{status::CurrentPatch{"2024-01-01.thor", false}}, "Downloading 2024-01-01.thor"},
        {ui_event::Status{status::CurrentPatch{"2024-01-01.thor", true}}, "Installing 2024-01-01.thor"},
        {ui_event::Status{status::Installing{1, 4}}, "Installing: 1 of 4 patches applied"},
        {ui_event::Status{status::Ready{}}, "The game is up to date."},
        {ui_event::Status{status::PatchApplied{"picked.thor"}}, "Applied picked.thor."},
        {ui_event::Status{status::Error{"Patching was canceled"}}, "Error: Patching was canceled"},
        {ui_event::PatchingInProgress{true}, ""},
        {ui_event::PageMessage{"play"}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_event(c.event), c.line);
}

TEST(ConsoleFrontEnd, SpeedsInHumanUnits) {
    EXPECT_EQ(human_speed(0), "0 B/s");
    EXPECT_EQ(human_speed(1023), "1023 B/s");
    EXPECT_EQ(human_speed(1024), "1.0 KiB/s");
    EXPECT_EQ(human_speed(2000000), "1.9 MiB/s");
    EXPECT_EQ(human_speed(5ull << 30), "5.0 GiB/s");
}

}  // namespace
}  // namespace halvern::ui
