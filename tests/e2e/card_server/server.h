// The card server's transport: TCP on 127.0.0.1, one request per connection
// (a line in, the reply out, then the server closes), each served on a thread
// of its own so that a card's latency holds up only the caller that waits for
// it. Between connections the device files are kept in step with the cards.
#pragma once

#include <cstdint>
#include <string>

#include "tests/e2e/card_server/bench.h"

namespace card_server {

// Serves until a "quit" request or SIGTERM/SIGINT; writes the port it listens
// on (port 0: any free one) into portFile once it accepts connections.
// Returns the process exit code.
int Serve(CardBench& bench, const std::string& folder, uint16_t port, const std::string& portFile);

// Sends one line to a server and returns its reply; none when it cannot be reached.
bool SendRequest(uint16_t port, const std::string& line, std::string& reply);

}  // namespace card_server
