// Any command line for mvpk (words split at 0 bytes), run in a folder of its
// own holding a good image, a damaged one and a binary. Whatever the words:
// the exit code is 0, 1 or 2; a usage error (2) says why on stderr and
// nothing else does; inspect's report ends in its verdict; a command that
// fails changes no file and leaves no temporary one; one that succeeds
// writes at most one file, and that file is an image the updater accepts.
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/mvpk_fuzz_folder.h"
#include "tools/mvpk/inspect.h"
#include "tools/mvpk/placeholder.h"

namespace {

const std::map<std::string, std::vector<uint8_t>>& Fixtures() {
    static const std::map<std::string, std::vector<uint8_t>> files = [] {
        std::map<std::string, std::vector<uint8_t>> made;
        PlaceholderImage(1, &made["good.mvpk"]);
        made["cut.mvpk"] = made["good.mvpk"];
        made["cut.mvpk"].resize(3000);
        made["app.bin"] = std::vector<uint8_t>(1500, 0x5A);
        return made;
    }();
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256) return 0;
    static fuzz::MvpkFolder folder;
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.emplace_back();
        } else {
            // Any name stays inside the folder.
            arguments.back().push_back(data[i] == '/' ? '_' : static_cast<char>(data[i]));
        }
    }
    if (arguments.size() > 16) return 0;
    const auto& fixtures = Fixtures();
    folder.Reset({{"app.bin", fixtures.at("app.bin")},
                  {"cut.mvpk", fixtures.at("cut.mvpk")},
                  {"good.mvpk", fixtures.at("good.mvpk")}});

    std::string out, err;
    int code = folder.Run(arguments, &out, &err);

    FUZZ_CHECK(code == 0 || code == 1 || code == 2);
    FUZZ_CHECK((code == 2) == !err.empty());
    if (code == 2) FUZZ_CHECK(err.rfind("mvpk: ", 0) == 0 && err.back() == '\n');
    FUZZ_CHECK(out.empty() || out.back() == '\n');
    if (arguments[0] == "inspect" && code != 2) {
        size_t last = out.rfind('\n', out.size() - 2);
        std::string verdict = out.substr(last + 1);
        FUZZ_CHECK(verdict.rfind(code == 0 ? "verdict: accepted" : "verdict: rejected", 0) == 0);
    }
    FUZZ_CHECK(code != 1 || arguments[0] == "inspect");

    std::map<std::string, std::vector<uint8_t>> after = folder.Files();
    std::vector<std::string> changed;
    for (const auto& [name, bytes] : after) {
        auto before = Fixtures().find(name);
        if (before == Fixtures().end() || before->second != bytes) changed.push_back(name);
    }
    for (const auto& [name, bytes] : Fixtures()) {
        if (after.find(name) == after.end()) changed.push_back(name);
    }
    bool writes = code == 0 && (arguments[0] == "pack" || arguments[0] == "placeholder");
    if (!writes) {
        FUZZ_CHECK(changed.empty());
        return 0;
    }
    // The one file written is the last word that is no option or its value,
    // and a whole image.
    std::string output;
    for (size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i].size() > 2 && arguments[i].compare(0, 2, "--") == 0) {
            ++i;
        } else {
            output = arguments[i];
        }
    }
    FUZZ_CHECK(changed.size() <= 1);
    if (changed.empty()) return 0;  // the same bytes written again
    const std::vector<uint8_t>& image = after[changed[0]];
    FUZZ_CHECK(changed[0] == output);
    FUZZ_CHECK(InspectImage(image.data(), image.size(), std::nullopt).accepted);
    return 0;
}
