#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/run/core_lookup.h"
#include "support/test_support.h"

namespace {

using kestrom::CoreChoice;
using kestrom::CoreSearch;
using kestrom::findCore;
using kestrom::test::TempDir;
namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class EnvValue {
  public:
    EnvValue(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvValue()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    EnvValue(const EnvValue&) = delete;
    EnvValue& operator=(const EnvValue&) = delete;

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

struct Cores {
    TempDir dir;
    fs::path named = dir / "named.so";
    fs::path env = dir / "env.so";
    fs::path setting = dir / "setting.so";
    fs::path data = dir / "data";
    fs::path installed =
        data / "kestrom/cores/usr/lib" / KESTROM_TEST_MULTIARCH / "libretro/nestopia_libretro.so";
    Cores()
    {
        for (const fs::path& path : {named, env, setting, installed}) {
            fs::create_directories(path.parent_path());
            kestrom::test::writeFile(path, {1});
        }
    }
};

TEST(CoreLookup, CommandLineThenEnvironmentThenSettingThenInstalledFolder)
{
    Cores cores;
    const EnvValue data("XDG_DATA_HOME", cores.data.c_str());
    {
        const EnvValue env("KESTROM_CORE", cores.env.c_str());
        EXPECT_EQ(findCore({cores.named, cores.setting}).core, cores.named);
        EXPECT_EQ(findCore({std::nullopt, cores.setting}).core, cores.env);
    }
    const EnvValue env("KESTROM_CORE", nullptr);
    EXPECT_EQ(findCore({std::nullopt, cores.setting}).core, cores.setting);
    EXPECT_EQ(findCore({}).core, cores.installed);
    // A folder named stands for the core file in it.
    fs::copy_file(cores.named, cores.dir / kestrom::CoreFileName);
    EXPECT_EQ(findCore({cores.dir.path(), std::nullopt}).core, cores.dir / kestrom::CoreFileName);
}

TEST(CoreLookup, ANamedPathThatIsMissingIsToldNotPassedOver)
{
    Cores cores;
    const EnvValue data("XDG_DATA_HOME", cores.data.c_str());
    const EnvValue env("KESTROM_CORE", (cores.dir / "typo.so").c_str());
    const CoreSearch search = findCore({std::nullopt, cores.setting});
    EXPECT_FALSE(search.core);
    const std::string message = kestrom::missingCoreMessage(search);
    EXPECT_NE(message.find((cores.dir / "typo.so").string() + " (KESTROM_CORE)"), std::string::npos)
        << message;
    EXPECT_NE(message.find("apt-get install libretro-nestopia"), std::string::npos) << message;
}

TEST(CoreLookup, MissingEverywhereNamesEveryPlaceAndTheInstallFolder)
{
    TempDir empty;
    const EnvValue data("XDG_DATA_HOME", empty.path().c_str());
    const EnvValue env("KESTROM_CORE", nullptr);
    const CoreSearch search = findCore({});
    if (search.core)
        GTEST_SKIP() << "the system has a core: " << *search.core;
    const std::string message = kestrom::missingCoreMessage(search);
    for (const char* part : {"找不到NES模拟器核心", "/kestrom/cores/nestopia_libretro.so",
                             "/libretro/nestopia_libretro.so (系统)", "scripts/install-deps.sh"})
        EXPECT_NE(message.find(part), std::string::npos) << part << "\n" << message;
    EXPECT_NE(message.find(empty.path().string()), std::string::npos) << message;
}

} // namespace
