/*
 * Turns the arguments of one mvpk command into an exit code, with results on out and complaints on
 * err. RunMvpk answers help and the placeholder list itself; for the rest, Split sorts the
 * arguments into options and positionals and the command's own function takes over. That function
 * checks option values and the number of positionals before it opens a file, so a malformed
 * command line touches nothing on disk. The number parsers return an empty optional without a
 * message, and their caller words the complaint.
 */
#include "tools/mvpk/cli.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "tools/mvpk/inspect.h"
#include "tools/mvpk/output_file.h"
#include "tools/mvpk/pack.h"
#include "tools/mvpk/placeholder.h"

namespace {

// The placeholder ids come from their list, so the help cannot name one the
// tool does not have.
std::string Usage() {
    // The number of layouts is printed as the highest id, which is right only while the ids run
    // from 1 without a gap.
    return "usage:\n"
           "  mvpk inspect [--card-type N] FILE\n"
           "      Shows the header and every block as the updater reads them, whether the\n"
           "      updater would load the file (65536 bytes at most) and whether an update\n"
           "      would accept the image (for a card of type N, if given).\n"
           "      Exit code 0 when both hold, 1 when not.\n"
           "  mvpk pack --card-type N --version V [--address A] [--block-size S]\n"
           "            [--start-data HEX] [--trailer-fill B] BINARY OUT\n"
           "      Cuts BINARY into blocks of S content bytes (1 to 1024, default 1024) at\n"
           "      addresses rising from A (default 0x08002400) and writes the image to OUT.\n"
           "      V is a number (0x0121) or major.minor.patch (1.2.1), not 0 or 0xFFFF (the\n"
           "      versions of a card without firmware, which the updater refuses); start\n"
           "      data is 24 hex digits (default all 0); trailers are 16 bytes of B\n"
           "      (default 0). An image the updater would not load (over 65536 bytes) is\n"
           "      not written.\n"
           "  mvpk placeholder ID OUT\n"
           "      Writes the built-in placeholder image with resource id ID (1 to " +
           std::to_string(PlaceholderLayouts().size()) +
           ").\n"
           "  mvpk placeholder --list\n"
           "      Lists the placeholder images, one a line: id, card type, version, size\n"
           "      in bytes and the content length of each block.\n"
           "Numbers are decimal or 0x-prefixed hexadecimal; each option is given once.\n"
           "OUT is replaced only by a complete image: until then the old file stays.\n";
}

// Files larger than this are no images; they are not read at all.
constexpr uintmax_t MaxFileSize = 64u << 20;

// Reads the whole text as one number, or returns nothing if a character is no digit of its base or
// the value passes max. Signs and blanks are refused, a leading zero does not mean octal ("010" is
// 10), and a bare "0x" fails because it is too short to count as a prefix.
std::optional<uint64_t> ParseNumber(const std::string& text, uint64_t max) {
    // Twenty characters are enough for the largest uint64_t in decimal; a longer text is refused
    // even when it is padded with zeros.
    if (text.empty() || text.size() > 20) return std::nullopt;
    int base = 10;
    size_t start = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        start = 2;
    }
    uint64_t value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9'                 ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
        if (digit < 0) return std::nullopt;
        value = value * base + digit;
        // Checked after every digit, so the value is at most max before the next multiplication.
        // That rules out overflow for a max below 2^60, and the callers here pass 0xFFFFFFFF at
        // most.
        if (value > max) return std::nullopt;
    }
    return value;
}

// A number, or major.minor.patch with minor and patch 0 to 15.
std::optional<uint16_t> ParseVersion(const std::string& text) {
    // Without a dot the text is the packed number itself, so 0x0121 and 1.2.1 mean the same
    // version. 0 and 0xFFFF pass here; whether a version may be packed is left to PackImage.
    size_t first = text.find('.');
    if (first == std::string::npos) {
        auto value = ParseNumber(text, 0xFFFF);
        if (!value) return std::nullopt;
        return static_cast<uint16_t>(*value);
    }
    size_t second = text.find('.', first + 1);
    if (second == std::string::npos) return std::nullopt;
    auto major = ParseNumber(text.substr(0, first), 255);
    auto minor = ParseNumber(text.substr(first + 1, second - first - 1), 15);
    auto patch = ParseNumber(text.substr(second + 1), 15);
    if (!major || !minor || !patch) return std::nullopt;
    // The limits of 255 and 15 keep each part inside its own bits: 1.2.1 gives 0x100 | 0x20 | 0x1
    // = 0x0121.
    return static_cast<uint16_t>(*major << 8 | *minor << 4 | *patch);
}

// Takes the digits in pairs, the first pair becoming byte 0, and lends each pair the "0x" that
// ParseNumber wants. The text itself must come without a prefix: a leading "0x" would be read as a
// pair, and x is no digit.
std::optional<std::array<uint8_t, 12>> ParseStartData(const std::string& text) {
    if (text.size() != 24) return std::nullopt;
    std::array<uint8_t, 12> bytes{};
    for (size_t i = 0; i < 12; ++i) {
        auto value = ParseNumber("0x" + text.substr(2 * i, 2), 0xFF);
        if (!value) return std::nullopt;
        bytes[i] = static_cast<uint8_t>(*value);
    }
    return bytes;
}

// Fills *bytes with the whole file, or writes one reason to err and returns false. After a failed
// read *bytes has already been resized, so its content counts only when the result is true.
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes, std::ostream& err) {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    // Any error while looking the path up gets the same message as a missing file.
    if (error || !std::filesystem::exists(status)) {
        err << "mvpk: " << path << ": no such file\n";
        return false;
    }
    // A link to a regular file passes, because status follows links. Folders and pipes are turned
    // away, as the read below depends on a size known beforehand.
    if (!std::filesystem::is_regular_file(status)) {
        err << "mvpk: " << path << ": not a regular file\n";
        return false;
    }
    uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        err << "mvpk: " << path << ": cannot tell its size\n";
        return false;
    }
    // Tested before the buffer is resized, so an enormous file costs no memory. The limit lies far
    // above what the updater loads, which lets inspect still describe a file that is too large for
    // it.
    if (size > MaxFileSize) {
        err << "mvpk: " << path << ": " << size << " bytes is far too large for a firmware image\n";
        return false;
    }
    // One read of the size the file system gave; a file that changes under
    // it reads short and is refused.
    std::ifstream file(path, std::ios::binary);
    bytes->resize(static_cast<size_t>(size));
    file.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size));
    // This also catches a file that could not be opened, since its stream has failed already. An
    // empty file passes: zero bytes are asked for and zero arrive.
    if (!file || file.gcount() != static_cast<std::streamsize>(size)) {
        err << "mvpk: " << path << ": cannot be read\n";
        return false;
    }
    return true;
}

// Only the program's name is put in front, because the reason from ReplaceFile already begins with
// the path.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::ostream& err) {
    std::string error;
    if (!ReplaceFile(path, bytes, &error)) {
        err << "mvpk: " << error << "\n";
        return false;
    }
    return true;
}

// Returns the exit code so that a command can report and leave in one statement; Split, which
// returns something else, drops it.
MvpkExit UsageError(std::ostream& err, const std::string& message) {
    err << "mvpk: " << message << "\n" << Usage();
    return MvpkExit::ExitUsage;
}

// Splits "--name value" options from the positional arguments.
struct Parsed {
    // Name with its dashes, then value, in the order given; Split lets no name in twice.
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> positional;
};

// Knows no option names: an argument that starts with "--" and goes on takes the next one as its
// value, and each command refuses names it does not have. "--version 1.2.1 in.bin out.bin" gives
// one option and two positionals. A bare "--" or a single dash counts as positional. The message
// is already written when the result is empty.
std::optional<Parsed> Split(const std::vector<std::string>& arguments, size_t from, std::ostream& err) {
    Parsed parsed;
    for (size_t i = from; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.size() > 2 && argument.compare(0, 2, "--") == 0) {
            if (i + 1 == arguments.size()) {
                UsageError(err, argument + " needs a value");
                return std::nullopt;
            }
            // A second value would silently win over the first; whichever was
            // meant, the command line is not what its writer thinks.
            for (const auto& option : parsed.options) {
                if (option.first == argument) {
                    UsageError(err, argument + " is given twice");
                    return std::nullopt;
                }
            }
            // Stepping i here consumes the value, so one that starts with "--" is not taken for an
            // option itself. The check above keeps the step within the arguments.
            parsed.options.emplace_back(argument, arguments[++i]);
        } else {
            parsed.positional.push_back(argument);
        }
    }
    return parsed;
}

MvpkExit Inspect(const Parsed& parsed, std::ostream& out, std::ostream& err) {
    // Stays empty without --card-type, and InspectImage then leaves out the comparison with a
    // card.
    std::optional<uint8_t> cardType;
    for (const auto& [name, value] : parsed.options) {
        if (name != "--card-type") return UsageError(err, "inspect has no option " + name);
        auto type = ParseNumber(value, 255);
        if (!type) return UsageError(err, "card type \"" + value + "\" is not a number from 0 to 255");
        cardType = static_cast<uint8_t>(*type);
    }
    if (parsed.positional.size() != 1) return UsageError(err, "inspect takes one file");
    std::vector<uint8_t> bytes;
    // Read before anything is printed, so out stays empty when there is no file to report on.
    if (!ReadFile(parsed.positional[0], &bytes, err)) return MvpkExit::ExitUsage;
    out << "file: " << parsed.positional[0] << "\n";
    Inspection inspection = InspectImage(bytes.data(), bytes.size(), cardType);
    out << inspection.report;
    // Only the verdict gives exit code 1; the report is printed in full either way.
    return inspection.accepted ? MvpkExit::ExitOk : MvpkExit::ExitRejected;
}

MvpkExit Pack(const Parsed& parsed, std::ostream& err) {
    PackOptions options;
    // Both options are required, and 0 is a valid card type, so the values in options could not
    // tell whether they were given.
    bool haveType = false, haveVersion = false;
    for (const auto& [name, value] : parsed.options) {
        if (name == "--card-type") {
            auto type = ParseNumber(value, 255);
            if (!type) return UsageError(err, "card type \"" + value + "\" is not a number from 0 to 255");
            options.cardType = static_cast<uint8_t>(*type);
            haveType = true;
        } else if (name == "--version") {
            auto version = ParseVersion(value);
            if (!version) return UsageError(err, "version \"" + value + "\" is neither 0 to 0xFFFF nor M.m.p");
            options.version = *version;
            haveVersion = true;
        } else if (name == "--address") {
            auto address = ParseNumber(value, 0xFFFFFFFF);
            if (!address) return UsageError(err, "address \"" + value + "\" is not a 32-bit number");
            options.startAddress = static_cast<uint32_t>(*address);
        } else if (name == "--block-size") {
            // Only the form of the number is checked here. The permitted range is tested by
            // PackImage, so a size of 0 ends in its message without the usage text.
            auto size = ParseNumber(value, 0xFFFFFFFF);
            if (!size) return UsageError(err, "block size \"" + value + "\" is not a number");
            options.blockSize = static_cast<uint32_t>(*size);
        } else if (name == "--start-data") {
            auto data = ParseStartData(value);
            if (!data) return UsageError(err, "start data \"" + value + "\" is not 24 hex digits");
            options.startData = *data;
        } else if (name == "--trailer-fill") {
            auto fill = ParseNumber(value, 255);
            if (!fill) return UsageError(err, "trailer fill \"" + value + "\" is not a byte");
            options.trailerFill = static_cast<uint8_t>(*fill);
        } else {
            return UsageError(err, "pack has no option " + name);
        }
    }
    if (!haveType || !haveVersion) return UsageError(err, "pack needs --card-type and --version");
    if (parsed.positional.size() != 2) return UsageError(err, "pack takes a binary and an output file");
    std::vector<uint8_t> binary, image;
    if (!ReadFile(parsed.positional[0], &binary, err)) return MvpkExit::ExitUsage;
    std::string error;
    // The image is built in memory first, so a refusal here leaves the output file as it was.
    if (!PackImage(options, binary, &image, &error)) {
        err << "mvpk: " << error << "\n";
        return MvpkExit::ExitUsage;
    }
    return WriteFile(parsed.positional[1], image, err) ? MvpkExit::ExitOk : MvpkExit::ExitUsage;
}

MvpkExit Placeholder(const Parsed& parsed, std::ostream& err) {
    if (!parsed.options.empty()) return UsageError(err, "placeholder has no options");
    if (parsed.positional.size() != 2) return UsageError(err, "placeholder takes an id and an output file");
    auto id = ParseNumber(parsed.positional[0], 0xFFFF);
    std::vector<uint8_t> image;
    // The bound of 0xFFFF makes the cast exact: 65537 is refused instead of turning into id 1. The
    // id is tested first because it may be empty.
    if (!id || !PlaceholderImage(static_cast<uint16_t>(*id), &image)) {
        return UsageError(err, "there is no placeholder image with id " + parsed.positional[0]);
    }
    return WriteFile(parsed.positional[1], image, err) ? MvpkExit::ExitOk : MvpkExit::ExitUsage;
}

}  // namespace

MvpkExit RunMvpk(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    if (arguments.empty()) return UsageError(err, "no command");
    const std::string& command = arguments[0];
    // Whatever follows a request for help is ignored.
    if (command == "help" || command == "--help" || command == "-h") {
        out << Usage();
        return MvpkExit::ExitOk;
    }
    // A flag, not an option with a value: the one such in mvpk.
    if (command == "placeholder" && arguments.size() == 2 && arguments[1] == "--list") {
        out << PlaceholderList();
        return MvpkExit::ExitOk;
    }
    // Runs before the command name is looked at, so an unknown command with an incomplete option
    // is told about the option first.
    auto parsed = Split(arguments, 1, err);
    if (!parsed) return MvpkExit::ExitUsage;
    if (command == "inspect") return Inspect(*parsed, out, err);
    if (command == "pack") return Pack(*parsed, err);
    if (command == "placeholder") return Placeholder(*parsed, err);
    return UsageError(err, "unknown command \"" + command + "\"");
}
