/*
 * Puts the bench behind a loopback socket. One loop polls the listener and an inotify watch,
 * passes file events to the bench, gives each connection a detached thread and syncs the device
 * files on every pass. The threads share the bench with the loop, and a counter tells the loop how
 * many still run. Shutdown goes in order: stop accepting, wait a limited time for running
 * connections, take in the last file events, remove the device files.
 */
#include "tests/e2e/card_server/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

namespace card_server {

namespace {

constexpr size_t MaxRequestBytes = 64 * 1024;  // a block of 1,044 bytes is 2,088 hex digits
std::atomic<bool> stopSignalled{false};
// Stands in for joining the threads, which is impossible once they are detached.
std::atomic<int> connectionsRunning{0};

// Only sets a flag, since little else is allowed in a signal handler; the loop's 10 ms poll
// timeout bounds how long it goes unnoticed.
void OnStopSignal(int) { stopSignalled = true; }

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // A socket may take only part of the text, so each turn goes on where the last write
        // stopped.
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void ServeConnection(CardBench& bench, int fd) {
    std::string line;
    char buffer[4096];
    // One line may arrive over several reads. The size is checked before each read, so the text
    // can pass the limit by up to 4,095 bytes.
    while (line.find('\n') == std::string::npos && line.size() < MaxRequestBytes) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
    }
    size_t end = line.find('\n');
    // If the caller closes or reaches the limit before a newline, nothing is handled and the
    // connection closes without a reply.
    if (end != std::string::npos) {
        line.resize(end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        int latency = bench.LatencyOf(line);
        // The wait comes before Handle, so the request meets the card as it is after the latency,
        // not as it was on arrival.
        if (latency > 0) std::this_thread::sleep_for(std::chrono::milliseconds(latency));
        WriteAll(fd, bench.Handle(line) + "\n");
    }
    close(fd);
    --connectionsRunning;
}

void ReadFileEvents(CardBench& bench, int watch) {
    // The kernel packs event structs into this buffer, so it needs their alignment to be read
    // through a pointer.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        ssize_t n = read(watch, buffer, sizeof buffer);
        // The watch is non-blocking: an empty queue makes read fail and ends the loop here, where
        // a blocking one would stall the server.
        if (n <= 0) return;
        for (char* at = buffer; at < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            // An event about the folder itself has no name and a len of 0.
            if (event->len > 0 && (event->mask & (IN_OPEN | IN_CLOSE)) != 0) {
                bench.NoteFileEvent(event->name, (event->mask & IN_OPEN) != 0);
            }
            // Events vary in size: len covers the name with its padding, so this lands on the next
            // header.
            at += sizeof(inotify_event) + event->len;
        }
    }
}

bool WritePortFile(const std::string& portFile, uint16_t port) {
    std::string aside = portFile + ".new";
    {
        // Written aside and renamed, so a driver polling for the file never reads a half-written
        // port number.
        std::ofstream out(aside, std::ios::trunc);
        out << port << "\n";
        if (!out.flush()) return false;
    }
    return std::rename(aside.c_str(), portFile.c_str()) == 0;
}

}  // namespace

int Serve(CardBench& bench, const std::string& folder, uint16_t port, const std::string& portFile) {
    signal(SIGTERM, OnStopSignal);
    signal(SIGINT, OnStopSignal);
    // Without this, writing to a caller that has hung up would end the whole process; now write
    // returns an error.
    signal(SIGPIPE, SIG_IGN);

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    // getsockname fills in the port the system chose when port is 0; the port file takes its
    // number from there.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 64) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::cerr << "card server: cannot listen on 127.0.0.1:" << port << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        std::cerr << "card server: cannot watch " << folder << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    // The port file is written after listen, the watch and this first sync, so whoever waits for
    // it finds all three done.
    bench.Sync();
    if (!portFile.empty() && !WritePortFile(portFile, ntohs(address.sin_port))) {
        std::cerr << "card server: cannot write " << portFile << "\n";
        return 1;
    }

    while (!stopSignalled && !bench.QuitRequested()) {
        pollfd waits[2] = {{listener, POLLIN, 0}, {watch, POLLIN, 0}};
        // Restarts end on the card's own time, so look again every 10 ms.
        int ready = poll(waits, 2, 10);
        if (ready > 0 && (waits[1].revents & POLLIN) != 0) ReadFileEvents(bench, watch);
        if (ready > 0 && (waits[0].revents & POLLIN) != 0) {
            int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                // Counted before the thread starts, so shutdown cannot read zero while a new
                // thread has yet to run.
                ++connectionsRunning;
                std::thread(ServeConnection, std::ref(bench), connection).detach();
            }
        }
        bench.Sync();
    }
    // The wait that follows is bounded: 300 turns of 10 ms, about three seconds.
    close(listener);
    // Let callers that are being served have their answers.
    for (int i = 0; i < 300 && connectionsRunning > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ReadFileEvents(bench, watch);
    bench.RemoveAllFiles();
    return 0;
}

bool SendRequest(uint16_t port, const std::string& line, std::string& reply) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) close(fd);
        return false;
    }
    bool sent = WriteAll(fd, line + "\n");
    reply.clear();
    char buffer[4096];
    // The reply has no length field; it ends when the server closes the connection.
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    while (!reply.empty() && reply.back() == '\n') reply.pop_back();
    // True means the line went out, even if the reply came back empty.
    return sent;
}

}  // namespace card_server
