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
        {"CARD_COMBO", ControlRow::CardCombo},           {"MODE_VALUE", ControlRow::ModeValue},
        {"REVISION_VALUE", ControlRow::RevisionValue},   {"CURRENT_VALUE", ControlRow::CurrentValue},
        {"AVAILABLE_VALUE", ControlRow::AvailableValue}, {"STATUS_LINE", ControlRow::StatusLine},
        {"UPDATE_BUTTON", ControlRow::UpdateButton},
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
        EXPECT_EQ(written[name], static_cast<uint32_t>(row)) << "ROW_" << name;
    }
    for (const auto& [name, number] : written) EXPECT_TRUE(rows.count(name)) << "ROW_" << name << " is no known row";
}

}  // namespace
