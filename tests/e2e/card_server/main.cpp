// mv_card_server: emulated Morvane cards for a program running under Wine.
//
//   mv_card_server serve --folder DIR --log FILE [--port-file FILE] [--port N]
//                        [--quick] [--do COMMAND]...
//       Keeps the device files in DIR (a short path: the program sees
//       Z:\DIR\usb#vid_...), logs every request to FILE and listens on
//       127.0.0.1. --quick: cards answer at once (the default latencies keep
//       each stage of an update on screen). --do: a command (see bench.h) run
//       before the first request, e.g. --do "card card1 type=1 version=1.1.0".
//   mv_card_server send PORT WORDS...
//       Sends one command and prints the reply; exit code 0 when it is "ok ...".
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/e2e/card_server/bench.h"
#include "tests/e2e/card_server/server.h"
#include "tests/e2e/card_server/words.h"

namespace {

int Usage() {
    std::cerr << "usage: mv_card_server serve --folder DIR --log FILE [--port-file FILE] [--port N] [--quick]"
                 " [--do COMMAND]...\n"
                 "       mv_card_server send PORT WORDS...\n";
    return 2;
}

int Send(const std::vector<std::string>& arguments) {
    if (arguments.size() < 3) return Usage();
    auto port = card_server::ParseNumber(arguments[1], 0xFFFF);
    if (!port) return Usage();
    std::string line;
    for (size_t i = 2; i < arguments.size(); ++i) line += (i > 2 ? " " : "") + arguments[i];
    std::string reply;
    if (!card_server::SendRequest(static_cast<uint16_t>(*port), line, reply)) {
        std::cerr << "mv_card_server: no card server on 127.0.0.1:" << *port << "\n";
        return 1;
    }
    std::cout << reply << "\n";
    return reply.compare(0, 2, "ok") == 0 ? 0 : 1;
}

int ServeCommand(const std::vector<std::string>& arguments) {
    std::string folder, logPath, portFile;
    uint16_t port = 0;
    bool quick = false;
    std::vector<std::string> commands;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        bool hasValue = i + 1 < arguments.size();
        if (option == "--quick") {
            quick = true;
        } else if (option == "--folder" && hasValue) {
            folder = arguments[++i];
        } else if (option == "--log" && hasValue) {
            logPath = arguments[++i];
        } else if (option == "--port-file" && hasValue) {
            portFile = arguments[++i];
        } else if (option == "--do" && hasValue) {
            commands.push_back(arguments[++i]);
        } else if (option == "--port" && hasValue) {
            auto number = card_server::ParseNumber(arguments[++i], 0xFFFF);
            if (!number) return Usage();
            port = static_cast<uint16_t>(*number);
        } else {
            return Usage();
        }
    }
    if (folder.empty() || folder[0] != '/' || logPath.empty()) return Usage();
    std::ofstream log(logPath, std::ios::app);
    if (!log) {
        std::cerr << "mv_card_server: cannot write " << logPath << "\n";
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    auto clock = [start] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    card_server::Latencies latencies = card_server::VisibleLatencies();
    if (quick) {
        for (auto& entry : latencies) entry.second = 0;
    }
    card_server::CardBench bench(card_server::DeviceFolder(folder), log, clock, latencies);
    for (const std::string& command : commands) {
        std::string reply = bench.Handle(command);
        if (reply.compare(0, 2, "ok") != 0) {
            std::cerr << "mv_card_server: " << command << ": " << reply << "\n";
            return 1;
        }
    }
    return card_server::Serve(bench, folder, port, portFile);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return Usage();
    if (arguments[0] == "send") return Send(arguments);
    if (arguments[0] == "serve") return ServeCommand(arguments);
    return Usage();
}
