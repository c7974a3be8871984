/*
 * Checks the startup error text for an unreadable configuration. It names the .yml file derived
 * from the patcher name, follows it with the error's context chain, and ends with a period.
 */
#include <gtest/gtest.h>

#include "src/main/startup.hpp"

namespace halvern::main {
namespace {

TEST(ConfigurationFailureMessage, NamesTheFileTheLauncherLookedFor) {
    const common::Error error = common::Error("bad indentation").context("Invalid configuration");
    struct Case {
        common::Result<std::string> patcher_name;
        std::string message;
    };
    // A dotted name loses its last part, like other derived names. A failed name lookup falls back
    // to Halvern_Launcher.yml.
    const Case cases[] = {
        {std::string("Halvern_Launcher"),
         "Cannot read Halvern_Launcher.yml (it must be in the same folder as the .exe): Invalid "
         "configuration: "
         "bad indentation."},
        {std::string("MyServer"),
         "Cannot read MyServer.yml (it must be in the same folder as the .exe): Invalid configuration: bad "
         "indentation."},
        {std::string("Halvern.Launcher"),
         "Cannot read Halvern.yml (it must be in the same folder as the .exe): Invalid configuration: bad "
         "indentation."},
        {common::fail("Current executable path is invalid"),
         "Cannot read Halvern_Launcher.yml (it must be in the same folder as the .exe): Invalid "
         "configuration: "
         "bad indentation."},
    };
    for (const auto& c : cases) EXPECT_EQ(configuration_failure_message(c.patcher_name, error), c.message);
}

}  // namespace
}  // namespace halvern::main
