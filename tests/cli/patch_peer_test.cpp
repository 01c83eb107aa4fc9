// Patches made by kestrom-cli applied by the reference patcher, and the reference's
// patches applied by kestrom-cli, on the benchmark fixtures: both must give the hack's bytes.
// The reference is built beside the project into the build folder by bench/build_peer.sh, with the
// build line of the peers' README; without a compiler or its sources the tests are skipped, saying
// why.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_program.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using kestrom::test::Bytes;
using kestrom::test::readFile;
using kestrom::test::readText;
using kestrom::test::TempDir;

// Runs `args` (the program found on PATH) with its output added to `log`; the exit code, or -1
// when it could not run or was killed.
int runLogged(const std::vector<std::string>& args, const fs::path& log)
{
    return kestrom::test::runProgram(args, log, log, kestrom::test::OutputMode::Append);
}

// The reference patcher and the fixtures, made once for all tests.
struct Peer {
    fs::path program;
    std::string skipReason; // set when the tests cannot run
    TempDir dir;
};

Peer& peer()
{
    static const std::unique_ptr<Peer> made = [] {
        auto p = std::make_unique<Peer>();
        // KESTROM_PEERS_DIR in the environment points at another copy of the peers.
        const char* otherPeers = std::getenv("KESTROM_PEERS_DIR");
        const fs::path peers = otherPeers != nullptr ? otherPeers : PEERS_DIR;
        const fs::path sources = peers / "flips";
        const fs::path log = p->dir / "setup.log";
        p->program = fs::path(PEER_BUILD_DIR) / "flips";
        if (otherPeers != nullptr)
            p->program = p->dir / "flips";
        if (!fs::exists(p->program)) {
            if (!fs::exists(sources)) {
                p->skipReason = "the reference patcher's sources are not at " + sources.string();
                return p;
            }
            if (runLogged({"env", "KESTROM_PEERS_DIR=" + peers.string(), "bash", BUILD_PEER_SCRIPT,
                           "flips", p->program.string()},
                          log) != 0) {
                p->skipReason = "the reference patcher did not build from " + sources.string() +
                                ":\n" + readText(log);
                return p;
            }
        }
        const fs::path script = peers / "make_patch_fixtures.py";
        if (runLogged({"python3", script.string(), p->dir.path().string()}, log) != 0)
            p->skipReason =
                "the fixtures could not be written with " + script.string() + ":\n" + readText(log);
        return p;
    }();
    return *made;
}

struct Case {
    const char* name;
    const char* original; // fixture files in the peer's folder
    const char* modified;
};

// The bench's fixtures, and the small one backwards: a shorter target whose tail the IPS
// truncation size cuts off.
const Case Cases[] = {
    {"small", "small_orig.nes", "small_hack.nes"},
    {"swap", "swap_orig.nes", "swap_hack.nes"},
    {"mid", "mid_orig.nes", "mid_hack.nes"},
    {"shrink", "small_hack.nes", "small_orig.nes"},
};

class PatchPeerTest : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override
    {
        if (!peer().skipReason.empty())
            GTEST_SKIP() << "cross-check with the reference patcher skipped: " << peer().skipReason;
        original = peer().dir / GetParam().original;
        modified = peer().dir / GetParam().modified;
        expected = readFile(modified);
        ASSERT_FALSE(expected.empty());
    }
    fs::path file(const std::string& name) const
    {
        return work / (std::string(GetParam().name) + "-" + name);
    }

    TempDir work;
    fs::path original;
    fs::path modified;
    Bytes expected;
};

TEST_P(PatchPeerTest, KestromPatchesApplyWithTheReference)
{
    struct Made {
        const char* label;
        const char* extension;
        std::vector<std::string> options;
    } const made[] = {
        {"ips", "ips", {}},
        {"bps delta", "bps", {}},
        {"bps linear", "bps", {"--linear"}},
        {"ups", "ups", {}},
    };
    for (const Made& m : made) {
        SCOPED_TRACE(m.label);
        const fs::path patch = file(std::string(m.label) + "." + m.extension);
        const fs::path out = file(std::string(m.label) + ".nes");
        std::vector<std::string> create{KESTROM_CLI_PATH,  "patch",           "create",
                                        original.string(), modified.string(), "-o",
                                        patch.string()};
        create.insert(create.end(), m.options.begin(), m.options.end());
        ASSERT_EQ(runLogged(create, work / "log"), 0) << readText(work / "log");
        ASSERT_EQ(runLogged({peer().program.string(), "--apply", "--exact", patch.string(),
                             original.string(), out.string()},
                            work / "log"),
                  0)
            << readText(work / "log");
        EXPECT_TRUE(readFile(out) == expected);
    }
}

TEST_P(PatchPeerTest, ReferencePatchesApplyWithKestrom)
{
    // The reference makes IPS and BPS; it makes no UPS patches.
    struct Made {
        const char* style;
        const char* extension;
    } const made[] = {{"--ips", "ips"}, {"--bps-delta", "bps"}, {"--bps-linear", "bps"}};
    for (const Made& m : made) {
        SCOPED_TRACE(m.style);
        const fs::path patch = file(std::string(m.style + 2) + "." + m.extension);
        const fs::path out = file(std::string(m.style + 2) + ".nes");
        ASSERT_EQ(runLogged({peer().program.string(), "--create", "--exact", m.style,
                             original.string(), modified.string(), patch.string()},
                            work / "log"),
                  0)
            << readText(work / "log");
        ASSERT_EQ(runLogged({KESTROM_CLI_PATH, "patch", "apply", original.string(), patch.string(),
                             "-o", out.string()},
                            work / "log"),
                  0)
            << readText(work / "log");
        EXPECT_TRUE(readFile(out) == expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PatchPeerTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
