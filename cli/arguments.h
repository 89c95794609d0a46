// mvupdate's command line: a subcommand and its options, checked before any
// card is looked at.
#pragma once

#include <cstdint>

#include "usb/card_info.h"

enum class Command : uint8_t { Help, Version, List, Update, History };

constexpr uint32_t MaxNamedCards = 64;

struct Options {
    Command command;
    uint8_t json;
    uint8_t all;
    uint8_t force;
    const char16_t* file;                  // null: the built-in image for each card's type
    const char16_t* trace;                 // --trace FILE (cli/trace_file.h); null: none
    const char16_t* cards[MaxNamedCards];  // update: the cards to write; history: whose records
    uint32_t cardCount;
    // --expect TOKEN (null without): the one --card must be this card, as
    // the token names it (cli/card_identity_text.h), read into `expected`.
    const char16_t* expect;
    CardInfo expected;
    uint32_t limit;  // history --limit N: at most N records; 0: all
};

// What was wrong, for the message: `problem` names it and `argument` is the
// offending word (null when there is none to quote).
struct UsageError {
    const char* problem;
    const char16_t* argument;
};

// arguments[0] is the program itself. False with `error` filled when the line
// cannot be obeyed; `--help` and `--version` win over anything after them.
bool ParseArguments(int32_t count, char16_t* const* arguments, Options* options, UsageError* error);
