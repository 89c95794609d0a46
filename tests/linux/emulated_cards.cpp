// emulated-cards: runs a command with emulated Morvane cards plugged in, for
// trying mvupdate on Linux without a card. The cards answer from the card
// model with the card server's latencies, so each stage stays in sight a
// moment; the command sees them through real libusb. Run it under umockdev's
// preload library (tests/linux/run-unprivileged); scripts/linux/try-mvupdate does.
//
//   emulated-cards [--card PORT[,mode=1|2][,type=N][,version=0xNNNN][,serial=N][,never-returns][,deny-access]
//                  [,trace=FILE]]... -- COMMAND [ARGUMENT]...
//
// trace=FILE: the card answers as a trace of mvupdate --trace recorded its
// only card (emulator/cards/cards.h, TracePlayback); a request that departs
// from it is refused and named on standard error when the command ends.
//
// Without --card: one MorvA7 (1001) in its application at port 1-2, running
// v1.1.0, older than the built-in firmware. Exits with the command's status.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/linux/usb_testbed.h"
#include "tests/support/test_card.h"

extern char** environ;

namespace {

struct CardSpec {
    std::string port;
    emulator::CardIdentity identity;
    bool neverReturns = false;
    bool denyAccess = false;  // its node grants nothing, as without the udev rule
    std::string trace;        // a file mvupdate --trace wrote: the card plays its only card back
};

bool ParseCard(const std::string& text, CardSpec& card) {
    card.identity = TestCard().Serial(1001);
    size_t comma = text.find(',');
    card.port = text.substr(0, comma);
    while (comma != std::string::npos) {
        size_t next = text.find(',', comma + 1);
        std::string setting = text.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
        comma = next;
        size_t equals = setting.find('=');
        std::string key = setting.substr(0, equals);
        unsigned long value = equals == std::string::npos ? 0 : std::strtoul(setting.c_str() + equals + 1, nullptr, 0);
        if (key == "trace") {
            card.trace = setting.substr(equals == std::string::npos ? setting.size() : equals + 1);
        } else if (key == "never-returns") {
            card.neverReturns = true;
        } else if (key == "deny-access") {
            card.denyAccess = true;
        } else if (key == "mode") {
            card.identity.mode = static_cast<uint8_t>(value);
        } else if (key == "type") {
            card.identity.cardType = static_cast<uint8_t>(value);
        } else if (key == "version") {
            card.identity.firmwareVersion = static_cast<uint16_t>(value);
        } else if (key == "serial") {
            card.identity.serialNumber = static_cast<uint32_t>(value);
        } else {
            return false;
        }
    }
    return !card.port.empty();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<CardSpec> cards;
    int command = 1;
    for (; command < argc && std::strcmp(argv[command], "--") != 0; ++command) {
        CardSpec card;
        if (std::strcmp(argv[command], "--card") != 0 || command + 1 >= argc || !ParseCard(argv[++command], card)) {
            std::fprintf(stderr,
                         "usage: emulated-cards [--card PORT[,mode=M][,type=T][,version=V][,serial=S]"
                         "[,never-returns][,deny-access][,trace=FILE]]... -- COMMAND [ARGUMENT]...\n");
            return 2;
        }
        cards.push_back(card);
    }
    if (command + 1 >= argc) {
        std::fprintf(stderr, "emulated-cards: no command to run\n");
        return 2;
    }
    if (cards.empty()) cards.push_back(CardSpec{});
    if (cards.size() == 1 && cards[0].port.empty()) ParseCard("1-2", cards[0]);

    linux_test::UsbTestbed bed;
    bed.SetLatencies({{"identity", 60}, {"switch", 300}, {"start", 400}, {"block", 150}});
    std::vector<size_t> added;
    for (const CardSpec& spec : cards) {
        size_t card = bed.AddCard(spec.port, spec.identity);
        added.push_back(card);
        if (spec.denyAccess) bed.DenyAccess(card);
        bool neverReturns = spec.neverReturns;
        std::shared_ptr<emulator::TracePlayback> playback;
        if (!spec.trace.empty()) {
            std::string problem;
            playback = emulator::PlaybackOfFile(spec.trace, "", problem);
            if (!playback) {
                std::fprintf(stderr, "emulated-cards: the trace %s: %s\n", spec.trace.c_str(), problem.c_str());
                return 2;
            }
        }
        bed.ChangeCard(card, [neverReturns, playback](emulator::CardModel& model) {
            model.restartMilliseconds = 1000;
            model.neverReturns = neverReturns;
            model.playback = playback;
        });
    }
    // Ctrl+C is the command's to handle (mvupdate finishes the cards being
    // written); the cards must stay plugged in meanwhile.
    ::signal(SIGINT, SIG_IGN);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    int spawned = posix_spawnp(&child, argv[command + 1], nullptr, &attributes, argv + command + 1, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        std::fprintf(stderr, "emulated-cards: cannot run %s\n", argv[command + 1]);
        return 127;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    for (size_t card = 0; card < cards.size(); ++card) {
        emulator::CardModel state = bed.CardState(added[card]);
        if (!state.playback) continue;
        for (const std::string& departure : state.playback->departures) {
            std::fprintf(stderr, "emulated-cards: %s departs from the trace: %s\n", cards[card].port.c_str(),
                         departure.c_str());
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
