/*
 * Feeds sequences of UI events to ConsoleOutput over string streams and checks what reaches out
 * and what reaches err, with and without a terminal. In both modes, error events go to err.
 * Without a terminal, each other status is its own describe_event line. On a terminal, download
 * progress redraws one line with carriage returns, pads it to blank leftover characters, and ends
 * it with a newline before any other output.
 */
#include "src/ui/console_output.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "src/ui/console_front_end.hpp"

namespace halvern::ui {
namespace {

namespace status = events::patching_status;

// 1 << 20 is 1048576 bytes.
constexpr std::uint64_t kMiB = 1 << 20;

// An update's events as the worker sends them, with two progress reports.
std::vector<events::UiEvent> an_update() {
    // The Downloading values are positional. The expected outputs treat the third as the rate, the
    // fourth as bytes done and the fifth as bytes total. The first report gives only three values
    // and shows as all zero.
    return {events::ui_event::PatchingInProgress{true},
            events::ui_event::Status{status::Downloading{0, 2, 0}},
            events::ui_event::Status{status::CurrentPatch{"a.thor", false}},
            events::ui_event::Status{status::CurrentPatch{"b.thor", false}},
            events::ui_event::Status{status::Downloading{0, 2, kMiB, kMiB, 4 * kMiB}},
            events::ui_event::Status{status::Downloading{1, 2, kMiB, 3 * kMiB, 4 * kMiB}},
            events::ui_event::Status{status::Installing{0, 2}},
            events::ui_event::Status{status::CurrentPatch{"a.thor", true}},
            events::ui_event::Status{status::Installing{1, 2}},
            events::ui_event::Status{status::Error{common::Error("Disk full")}},
            events::ui_event::PatchingInProgress{false}};
}

struct Shown {
    std::string out;
    std::string err;
};

// The terminal flag chooses between the redrawing style and the line-per-event style.
Shown show_all(const std::vector<events::UiEvent>& events, bool terminal) {
    std::ostringstream out;
    std::ostringstream err;
    ConsoleOutput output(out, err, terminal);
    for (const auto& event : events) output.show(event);
    return {out.str(), err.str()};
}

TEST(ConsoleOutputTest, WithoutATerminalEveryEventIsALineOfItsOwn) {
    const auto events = an_update();
    std::string expected_out;
    for (const auto& event : events) {
        // Only Status events produce lines, and errors go to err instead, so PatchingInProgress
        // adds nothing to out.
        const auto* reported = std::get_if<events::ui_event::Status>(&event);
        if (reported && !std::holds_alternative<status::Error>(reported->status))
            expected_out += describe_event(event) + "\n";
    }
    const Shown shown = show_all(events, false);
    EXPECT_EQ(shown.out, expected_out);
    EXPECT_EQ(shown.err, "Error: Disk full\n");
}

TEST(ConsoleOutputTest, OnATerminalTheProgressRedrawsOneLineEndedBeforeOtherOutput) {
    const Shown shown = show_all(an_update(), true);
    // The bar has 20 cells: 1 of 4 MiB fills 5 and 3 of 4 fills 15. Time left is remaining bytes
    // over the rate, so 3 MiB at 1 MiB/s gives 3 s. The CurrentPatch download events print nothing
    // here.
    const std::string first = "[                    ] 0 of 0 B, 0 B/s";
    const std::string second = "[#####               ] 1.0 of 4.0 MiB, 1.0 MiB/s, 3 s left";
    const std::string third = "[###############     ] 3.0 of 4.0 MiB, 1.0 MiB/s, 1 s left";
    EXPECT_EQ(shown.out, "\r" + first + "\r" + second + "\r" + third + "\n" +
                             describe_event(events::ui_event::Status{status::Installing{0, 2}}) + "\n" +
                             describe_event(events::ui_event::Status{status::CurrentPatch{"a.thor", true}}) +
                             "\n" + describe_event(events::ui_event::Status{status::Installing{1, 2}}) +
                             "\n");
    EXPECT_EQ(shown.err, "Error: Disk full\n");
}

TEST(ConsoleOutputTest, AShorterRedrawBlanksWhatTheLongerOneLeft) {
    const Shown shown = show_all({events::ui_event::Status{status::Downloading{0, 1, 1, 1, 10 * kMiB}},
                                  events::ui_event::Status{status::Downloading{0, 1, 0, 0, 0}}},
                                 true);
    // One byte of 10 MiB at 1 B/s prints as over 99 h left. The shorter redraw is followed by as
    // many spaces as the longer line had extra characters. No newline ends it, because nothing
    // else is shown.
    const std::string longer = "[                    ] 0.0 of 10.0 MiB, 1 B/s, over 99 h left";
    const std::string shorter = "[                    ] 0 of 0 B, 1 B/s";
    EXPECT_EQ(shown.out, "\r" + longer + "\r" + shorter + std::string(longer.size() - shorter.size(), ' '));
}

TEST(ConsoleOutputTest, AnErrorLineEndsTheProgressLineFirst) {
    std::ostringstream out;
    std::ostringstream err;
    ConsoleOutput output(out, err, true);
    // With no progress line on screen, an error line adds nothing to out.
    output.error_line("Cancelling...");
    EXPECT_EQ(out.str(), "");
    output.show(events::ui_event::Status{status::Downloading{0, 1, 0}});
    output.error_line("Cancelling...");
    output.error_line("Quitting...");
    // Only the first error line after the progress line ends it; the second and third add no
    // further newline.
    EXPECT_EQ(out.str(), "\r[                    ] 0 of 0 B, 0 B/s\n");
    EXPECT_EQ(err.str(), "Cancelling...\nCancelling...\nQuitting...\n");
}

}  // namespace
}  // namespace halvern::ui
