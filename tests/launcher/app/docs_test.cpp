// docs/LAUNCHER.md, which the first line of every settings.ini names, lists
// every key that the settings table knows.
#include <gtest/gtest.h>

#include <string>

#include "data/settings.h"
#include "support/tools.h"

namespace tovrin {
namespace {

TEST(LauncherDocs, ListEverySettingsKeyAndBinding) {
    const std::string doc = tn::test::readText(tn::test::sourceDir() / "docs" / "LAUNCHER.md");
    ASSERT_NE(tn::kSettingsHeader.find("docs/LAUNCHER.md"), std::string_view::npos);
    for (const tn::SettingKey& key : tn::settingKeys())
        EXPECT_NE(doc.find("| `" + std::string(key.key) + "` |"), std::string::npos) << key.key;
    for (const tn::BindingAction& action : tn::bindingActions())
        EXPECT_NE(doc.find("| `bind." + std::string(action.action) + "` | " + std::string(action.defaultKey) +
                           " |"),
                  std::string::npos)
            << action.action;
}

}  // namespace
}  // namespace tovrin
