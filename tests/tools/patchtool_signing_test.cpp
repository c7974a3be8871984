/*
 * Tests the key and patch list commands: keygen, sign-list, verify-list and publish. Before each
 * test the fixture makes two patch files and a fresh key with keygen. Every run goes through one
 * helper that gathers all printed text, so the destructor can check that no part of the secret key
 * was ever shown. Tests write patch lists by hand, run the commands, and compare the list file,
 * its signature and the exact messages byte for byte. Digest and size tokens are computed from the
 * patch files directly rather than taken from the tool.
 */
#include <filesystem>
#include <sstream>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>
#endif

#include <gtest/gtest.h>

#include "src/crypto/ed25519.hpp"
#include "src/patcher/core/patch_list.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/support/system_differences.hpp"
#include "tools/patchtool/patchtool.hpp"

namespace halvern::patchtool {
namespace {

using archive::testing::read_file;
using archive::testing::ScratchFolder;
using archive::testing::write_file;
namespace crypto = halvern::crypto;

// Unlike the diff tests, standard output is kept, since several commands report their result
// there.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Patch files in a folder, a key made by the tool, and every output the tool gave.
class SigningTest : public ::testing::Test {
protected:
    SigningTest() {
        std::filesystem::create_directories(folder_ / "patches" / "sub");
        write_file(folder_ / "patches" / "a.thor", "first patch");
        write_file(folder_ / "patches" / "sub" / "b.thor", "second patch");
        // Writes operator.key. The public key is the first line of what keygen prints.
        const auto made = run_tool({"keygen", "--out", path("operator")});
        EXPECT_EQ(made.status, 0) << made.err;
        public_key_ = made.out.substr(0, made.out.find('\n'));
    }
    ~SigningTest() override {
        // The secret key never appears in what the tool prints.
        const std::string secret = read_file(folder_ / "operator.key");
        // The first 40 characters of the key file stand for the whole. No run in the test may have
        // printed them.
        EXPECT_EQ(printed_.find(secret.substr(0, 40)), std::string::npos);
    }

    Outcome run_tool(const std::vector<std::string>& arguments) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = run(arguments, out, err);
        // Gathered across every run in the test for the destructor's check.
        printed_ += out.str() + err.str();
        return {status, out.str(), err.str()};
    }
    Outcome sign(const std::string& list) {
        return run_tool(
            {"sign-list", "--key", path("operator.key"), "--patches", path("patches"), path(list)});
    }
    Outcome verify(const std::string& list, const std::string& key, bool with_patches = true) {
        std::vector<std::string> arguments{"verify-list", "--public-key", key, path(list)};
        // Without --patches only the list and its signature are checked, not the patch files on
        // disk.
        if (with_patches) arguments.insert(arguments.end(), {"--patches", path("patches")});
        return run_tool(arguments);
    }
    Outcome publish(const std::string& file) {
        return run_tool({"publish", "--key", path("operator.key"), "--patches", path("patches"),
                         path("plist.txt"), file});
    }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    // The digest and size tokens of a patch file.
    std::string tokens_of(const std::string& patch) const {
        const auto file = folder_ / "patches" / patch;
        // Built with the patcher's own token functions from the file on disk, so expected lists do
        // not depend on the tool's output.
        return halvern::patcher::digest_token(*crypto::sha256_of_file(file)) + " " +
               halvern::patcher::size_token(std::filesystem::file_size(file));
    }

    ScratchFolder folder_;
    std::string public_key_;
    std::string printed_;
};

#ifdef _WIN32
// The file's owner is the current user, and its access list, inheriting nothing, has that user's entry
// alone. Wine keeps no access lists: it makes one up from the file's Unix mode, with an entry for SYSTEM
// always and never protected; an entry for anyone else there shows a mode that others may use.
void expect_only_the_owner_may_use(const std::filesystem::path& file) {
    PSID owner = nullptr;
    PACL access = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                                      &access, nullptr, &descriptor),
              ERROR_SUCCESS);
    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    std::vector<BYTE> user(256);
    DWORD size = 0;
    // The current user is the SID inside the TOKEN_USER read from the process token into a
    // 256-byte buffer.
    ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size));
    ::CloseHandle(token);
    EXPECT_TRUE(::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid));

    const bool wine = halvern::testing::running_under_wine();
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    // A protected DACL inherits nothing from the folder. Wine is excused because it never reports
    // one as protected.
    EXPECT_TRUE(wine || (control & SE_DACL_PROTECTED));
    ASSERT_NE(access, nullptr);
    int owner_entries = 0;
    for (DWORD i = 0; i < access->AceCount; ++i) {
        void* entry = nullptr;
        ASSERT_TRUE(::GetAce(access, i, &entry));
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        // Every entry must be an allow entry before SidStart is read through the
        // ACCESS_ALLOWED_ACE layout.
        ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (::EqualSid(sid, owner)) {
            ++owner_entries;
        } else {
            // Under Wine only SYSTEM may stand beside the owner. On Windows no one may.
            EXPECT_TRUE(wine && ::IsWellKnownSid(sid, WinLocalSystemSid))
                << "entry " << i << " is not the owner's";
        }
    }
    // Exactly one entry for the owner.
    EXPECT_EQ(owner_entries, 1);
    ::LocalFree(descriptor);
}
#endif

TEST_F(SigningTest, KeygenWritesAnOwnerOnlyKeyOnceAndPrintsThePublicKey) {
#ifdef _WIN32
    expect_only_the_owner_may_use(folder_ / "operator.key");
#else
    // Masking with perms::all drops set-user-ID and similar bits. The rest must be exactly owner
    // read and write, that is 0600.
    EXPECT_EQ(std::filesystem::status(folder_ / "operator.key").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
    const auto key = crypto::parse_secret_key(read_file(folder_ / "operator.key"));
    ASSERT_TRUE(key);
    // The key file parses back, and its public key is the one keygen printed.
    EXPECT_EQ(crypto::to_text(key->public_key()), public_key_);

    const std::string before = read_file(folder_ / "operator.key");
    // A second keygen to the same path fails with the system's file-exists text instead of
    // overwriting the key.
    const auto again = run_tool({"keygen", "--out", path("operator")});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "Error: Failed to write key file '" + path("operator.key") +
                             "': " + halvern::testing::file_exists_text() + "\n");
    EXPECT_EQ(read_file(folder_ / "operator.key"), before);
}

TEST_F(SigningTest, SignListFillsInDigestsSizesAndSequenceLeavingEveryOtherByte) {
    // CRLF line ends, stale tokens, a tab-separated entry with a note, a line that is no entry,
    // and a final "2" with no line end.
    write_file(folder_ / "plist.txt",
               "// patches\r\n1 a.thor size:1 sha256:stale old\r\n2\tsub/b.thor\tnote\r\nnot an entry\r\n2");
    ASSERT_EQ(sign("plist.txt").status, 0);
    // The tokens replace "size:1 sha256:stale" and go after the name with one space, keeping the
    // tab before "note". Every other byte, the CRLFs and the unterminated "2" included, stays as
    // it was.
    const std::string entries = "// patches\r\n1 a.thor " + tokens_of("a.thor") + " old\r\n2\tsub/b.thor " +
                                tokens_of("sub/b.thor") + "\tnote\r\nnot an entry\r\n2";
    // With no sequence line present, one is put first, ending in the list's own CRLF.
    EXPECT_EQ(read_file(folder_ / "plist.txt"), "#sequence 1\r\n" + entries);
    EXPECT_EQ(verify("plist.txt", public_key_).out, "valid\n");
    // Signing again makes a newer list: only its sequence changes.
    ASSERT_EQ(sign("plist.txt").status, 0);
    EXPECT_EQ(read_file(folder_ / "plist.txt"), "#sequence 2\r\n" + entries);
    EXPECT_EQ(verify("plist.txt", public_key_).out, "valid\n");
}

TEST_F(SigningTest, TheSequenceLineIsIncreasedWhereItStands) {
    // An indented, tab-spaced sequence line goes from 41 to 42 in place, spacing kept. After a
    // UTF-8 byte order mark the new line goes after the mark, and an empty list gets only the
    // sequence line. The largest 64-bit value cannot grow, and a bad number, a second sequence
    // line or a lone 0xE9 byte are refused with the line named.
    const struct {
        std::string list;
        std::string signed_list;  // empty: refused with `error`
        std::string error = {};
    } cases[] = {
        {"1 a.thor\n  #sequence\t41 \n", "1 a.thor " + tokens_of("a.thor") + "\n  #sequence\t42 \n"},
        {"\xEF\xBB\xBF"
         "1 a.thor\n",
         "\xEF\xBB\xBF#sequence 1\n1 a.thor " + tokens_of("a.thor") + "\n"},
        {"", "#sequence 1\n"},
        {"#sequence 18446744073709551615\n", "",
         "Error: The patch list's sequence number is at its highest already\n"},
        {"#sequence x\n", "", "Error: Line 1 of the patch list is not '#sequence NUMBER'\n"},
        {"#sequence 1\n#sequence 2\n", "",
         "Error: The patch list has more than one sequence line (lines 1 and 2)\n"},
        {"1 a.thor\n2 b\xE9.thor\n", "", "Error: Line 2 of the patch list is not valid UTF-8\n"},
    };
    for (const auto& c : cases) {
        write_file(folder_ / "plist.txt", c.list);
        // No signature is left from the previous case, so a refusal can be seen to write none.
        std::filesystem::remove(folder_ / "plist.txt.sig");
        const auto signed_list = sign("plist.txt");
        if (c.signed_list.empty()) {
            EXPECT_EQ(signed_list.status, 1) << c.list;
            EXPECT_EQ(signed_list.err, c.error) << c.list;
            // A refused list is left exactly as it was.
            EXPECT_EQ(read_file(folder_ / "plist.txt"), c.list);
            EXPECT_FALSE(std::filesystem::exists(folder_ / "plist.txt.sig")) << c.list;
        } else {
            EXPECT_EQ(signed_list.status, 0) << c.list << signed_list.err;
            EXPECT_EQ(read_file(folder_ / "plist.txt"), c.signed_list);
        }
    }
}

TEST_F(SigningTest, VerifyListRefusesWhatTheLauncherWouldRefuse) {
    write_file(folder_ / "plist.txt", "1 a.thor\n2 sub/b.thor\n");
    ASSERT_EQ(sign("plist.txt").status, 0);
    const std::string list = read_file(folder_ / "plist.txt");
    // A freshly generated key, whose public key cannot have made the list's signature.
    const std::string other_key = crypto::to_text(crypto::generate_secret_key().public_key());
    const std::string mismatch = "Error: The patch list's signature does not match the public key\n";
    EXPECT_EQ(verify("plist.txt", other_key).err, mismatch);

    std::string changed = list;
    // One byte changes, renumbering entry 2 to 3, and the signature no longer matches.
    changed[list.find("2 sub")] = '3';
    write_file(folder_ / "plist.txt", changed);
    EXPECT_EQ(verify("plist.txt", public_key_).err, mismatch);

    write_file(folder_ / "plist.txt", list);
    write_file(folder_ / "patches" / "a.thor", "first patch, changed");
    // Without --patches the changed patch file goes unnoticed. With them, its digest no longer
    // matches.
    EXPECT_EQ(verify("plist.txt", public_key_, false).out, "valid\n");
    EXPECT_EQ(verify("plist.txt", public_key_).err,
              "Error: Patch file 'a.thor' does not match the patch list\n");

    // Signs any text with the operator's key directly, so lists that sign-list would never write
    // still carry a valid signature and reach the later checks.
    const auto sign_by_hand = [&](const std::string& text) {
        write_file(folder_ / "by_hand.txt", text);
        write_file(folder_ / "by_hand.txt.sig",
                   crypto::to_text(
                       crypto::sign(text, *crypto::parse_secret_key(read_file(folder_ / "operator.key")))));
        return verify("by_hand.txt", public_key_).err;
    };
    // A missing digest, a missing sequence line, bad UTF-8 in a comment, and tokens of another
    // file are each refused despite a good signature.
    EXPECT_EQ(sign_by_hand("#sequence 1\n1 a.thor\n"),
              "Error: Patch file 'a.thor' has no digest in the patch list\n");
    EXPECT_EQ(sign_by_hand("1 a.thor " + tokens_of("a.thor") + "\n"),
              "Error: The patch list has no sequence line\n");
    EXPECT_EQ(sign_by_hand("#sequence 1\n1 a.thor " + tokens_of("a.thor") + "\n# \xFF\n"),
              "Error: Line 3 of the patch list is not valid UTF-8\n");
    EXPECT_EQ(sign_by_hand("#sequence 1\n1 a.thor " + tokens_of("sub/b.thor") + "\n"),
              "Error: Patch file 'a.thor' does not match the patch list\n");

    std::filesystem::remove(folder_ / "plist.txt.sig");
    // With no .sig file, only the start of the message is fixed, and the system's reason follows
    // it.
    EXPECT_EQ(verify("plist.txt", public_key_)
                  .err.rfind("Error: Failed to read '" + path("plist.txt.sig") + "': ", 0),
              0u);
}

TEST_F(SigningTest, AMissingPatchFileWritesNothing) {
    write_file(folder_ / "plist.txt", "1 a.thor\n2 missing.thor\n");
    const auto signed_list = sign("plist.txt");
    EXPECT_EQ(signed_list.status, 1);
    EXPECT_EQ(signed_list.err.rfind("Error: Failed to read patch file 'missing.thor': ", 0), 0u)
        << signed_list.err;
    // One unreadable patch stops signing before the list or a signature is written, even though
    // a.thor was readable.
    EXPECT_EQ(read_file(folder_ / "plist.txt"), "1 a.thor\n2 missing.thor\n");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "plist.txt.sig"));
}

TEST_F(SigningTest, PublishAppendsTheNextIndexAndSigns) {
    // Publishing into a list that does not exist yet starts it with sequence 1 and index 1.
    EXPECT_EQ(publish("a.thor").out, "Published 'a.thor' as patch 1\n");
    EXPECT_EQ(read_file(folder_ / "plist.txt"), "#sequence 1\n1 a.thor " + tokens_of("a.thor") + "\n");
    // Index 7 and a sequence line placed last, without a line end.
    write_file(folder_ / "plist.txt", "// mine\n7 a.thor\n#sequence 4");
    // The next index is one past 7. The sequence goes from 4 to 5 where it stands and gains a line
    // end, the new entry follows it, and a.thor's tokens are filled in too.
    EXPECT_EQ(publish("sub/b.thor").out, "Published 'sub/b.thor' as patch 8\n");
    EXPECT_EQ(read_file(folder_ / "plist.txt"), "// mine\n7 a.thor " + tokens_of("a.thor") +
                                                    "\n#sequence 5\n8 sub/b.thor " + tokens_of("sub/b.thor") +
                                                    "\n");
    EXPECT_EQ(verify("plist.txt", public_key_).out, "valid\n");

    const std::string list = read_file(folder_ / "plist.txt");
    // A name listed already, a name with a space and an unreadable file are each refused, and the
    // list stays byte for byte as it was.
    EXPECT_EQ(publish("a.thor").err, "Error: Patch file 'a.thor' is listed already\n");
    EXPECT_EQ(publish("new patch.thor").err,
              "Error: A patch file name cannot hold white space: 'new patch.thor'\n");
    EXPECT_EQ(publish("absent.thor").err.rfind("Error: Failed to read patch file 'absent.thor': ", 0), 0u);
    EXPECT_EQ(read_file(folder_ / "plist.txt"), list);
}

}  // namespace
}  // namespace halvern::patchtool
