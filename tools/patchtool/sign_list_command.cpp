// patchtool sign-list --key NAME.key --patches DIR LIST: fills in or refreshes the digest token of every
// entry of LIST from the files in DIR, then writes LIST and its signature LIST.sig.

#include <memory>

#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/signed_list.hpp"

namespace halvern::patchtool {

void add_sign_list_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand("sign-list", "Fill in the digests of a patch list and sign it");
    auto options = std::make_shared<SigningOptions>();
    add_signing_options(*command, *options);
    command->callback([&chosen, options] {
        chosen = [options](std::ostream&) -> common::Result<int> {
            auto list = TRY(read_text_file(options->list));
            TRY(sign_and_write(*options, list));
            return 0;
        };
    });
}

}  // namespace halvern::patchtool
