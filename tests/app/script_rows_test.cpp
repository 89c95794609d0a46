// The end-to-end scripts find the updater's controls by number from outside
// the program; those numbers are written once in scripts/e2e/session and
// must be the program's own ControlRow.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "app/control_rows.h"

namespace {

TEST(ScriptRows, EachRowTheScriptsNameIsTheProgramsOwn) {
    const std::map<std::string, ControlRow> rows = {
        {"CARD_COMBO", CardCombo},       {"MODE_VALUE", ModeValue},           {"REVISION_VALUE", RevisionValue},
        {"CURRENT_VALUE", CurrentValue}, {"AVAILABLE_VALUE", AvailableValue}, {"STATUS_LINE", StatusLine},
        {"UPDATE_BUTTON", UpdateButton},
    };
    std::ifstream session(MV_SOURCE_DIR "/scripts/e2e/session");
    ASSERT_TRUE(session) << "scripts/e2e/session cannot be read";
    std::map<std::string, uint32_t> written;
    std::regex assignment("ROW_([A-Z_]+)=([0-9]+)");
    for (std::string line; std::getline(session, line);) {
        std::smatch match;
        if (std::regex_match(line, match, assignment)) written[match[1]] = std::stoul(match[2]);
    }
    for (const auto& [name, row] : rows) {
        ASSERT_TRUE(written.count(name)) << "ROW_" << name << " is not in scripts/e2e/session";
        EXPECT_EQ(written[name], row) << "ROW_" << name;
    }
    for (const auto& [name, number] : written) EXPECT_TRUE(rows.count(name)) << "ROW_" << name << " is no known row";
}

}  // namespace
