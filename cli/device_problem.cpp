/*
 * Sorts the result of asking a device for its identity into a few reasons, and gives each reason
 * two wordings, a phrase for people and a single word for scripts. A new reason needs an entry in
 * both.
 */
#include "cli/device_problem.h"

DeviceProblem ProblemOf(ErrorCode query) {
    switch (query) {
        case ErrorCode::Ok:
            return DeviceProblem::None;
        case ErrorCode::AccessDenied:
            return DeviceProblem::AccessDenied;
        // A card restarting, or unplugged while it was asked.
        case ErrorCode::NoDevice:
        case ErrorCode::NotFound:
            return DeviceProblem::Gone;
        // Different ways for a request to end without a usable reply are one reason to the user:
        // TimedOut and BrokenPipe both read "it did not answer".
        case ErrorCode::TimedOut:
        case ErrorCode::Cancelled:
        case ErrorCode::UnreportedFailure:
        case ErrorCode::BrokenPipe:
        case ErrorCode::DataError:
            return DeviceProblem::NoAnswer;
        case ErrorCode::BadResponse:
            return DeviceProblem::UnknownAnswer;
        case ErrorCode::NotSupported:
            return DeviceProblem::NoDriver;
        // Codes not named above, including any added to ErrorCode later, become Failed, so an
        // unforeseen error does not pass for a usable card.
        default:
            return DeviceProblem::Failed;
    }
}

const char* ProblemText(DeviceProblem problem) {
    switch (problem) {
        case DeviceProblem::None:
            return "it can be used";
        case DeviceProblem::AccessDenied:
            return "no permission to open it";
        case DeviceProblem::Gone:
            return "it went away while it was asked what it is";
        case DeviceProblem::NoAnswer:
            return "it did not answer";
        case DeviceProblem::UnknownAnswer:
            return "it answered in no form this program knows";
        case DeviceProblem::NoDriver:
            return "it cannot be opened through its driver";
        case DeviceProblem::Failed:
            return "it could not be opened or asked what it is (is another program using it?)";
    }
    // The switch has no default, so a compiler can warn about a reason left out; a value outside
    // the enumeration gets an empty text.
    return "";
}

// Scripts compare these words, so changing one breaks them, while the phrases of ProblemText can
// be reworded.
const char* ProblemWord(DeviceProblem problem) {
    switch (problem) {
        case DeviceProblem::None:
            return "none";
        case DeviceProblem::AccessDenied:
            return "accessDenied";
        case DeviceProblem::Gone:
            return "gone";
        case DeviceProblem::NoAnswer:
            return "noAnswer";
        case DeviceProblem::UnknownAnswer:
            return "unknownAnswer";
        case DeviceProblem::NoDriver:
            return "noDriver";
        case DeviceProblem::Failed:
            return "failed";
    }
    return "";
}
