// The lines mvupdate writes about one card while and after it is updated.
#pragma once

#include <cstdint>

#include "cli/arguments.h"
#include "cli/card_run.h"
#include "text/text_types.h"

// The card's name, "MorvA7 (200)"; a device that could not say what it is
// goes by its device path.
void AppendRunName(ByteBuffer& line, const CardRun& run);

// The console row: name, stage and a bar of the blocks sent.
//   MorvA7 (200)        Loading Firmware                [####............] 12/40
void AppendProgressRow(ByteBuffer& line, const CardRun& run);

// A plain line for a stage entered or the final state, when the output is
// no console: "MorvA7 (200): Loading Firmware".
void AppendStageLine(ByteBuffer& line, const CardRun& run, UpdateState state);

// The summary line: the window's words for how it ended, and what to do
// next. A card begun but not ended (only when the update was stopped at
// once) is said to have been stopped. Its length has no bound: build it
// with BuildWholeText.
void AppendSummaryLine(ByteBuffer& line, const CardRun& run, const Options& options);

// The command that updates the card again from where it is (its bootloader
// included): the card by its device path, which it keeps across restarts,
// unlike its serial number, which a card in its bootloader may not report;
// --expect with the identity the update began from, so that the command
// refuses any other card that answers at that path by then; and the options
// that made the plan (--file, --force). Each value quoted for this
// platform's shells (cli/pasted_command.h); when a value cannot be, the
// arguments one a line instead.
void AppendResumeCommand(ByteBuffer& line, const CardRun& run, const Options& options);

// What to do when the card came back from its restart but could not be
// opened for want of permission, before "then resume with: ...": the front
// end's platform part sets its own (on Linux, the udev rule). The default is
// Windows's, where a device held by another program refuses a second open.
extern const char* accessLostAdvice;

// True when the card has been asked to leave its application and has not
// been heard from in it since, so that it may be left in its bootloader.
bool MayBeInBootloader(const CardRun& run);
