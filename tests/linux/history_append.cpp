// Appends COUNT records tagged TAG to the update history through the Linux
// platform, as each mvupdate card thread does: for the tests of several
// processes writing at once.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "update/history_file.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    int count = std::atoi(argv[1]);
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        std::string record = std::string("{\"writer\": \"") + argv[2] + "\", \"n\": " + std::to_string(i) +
                             ", \"pad\": \"" + std::string(300, 'p') + "\"}";
        std::vector<uint8_t> storage(record.begin(), record.end());
        storage.resize(record.size() + 2);
        ByteBuffer line{storage.data(), static_cast<uint32_t>(record.size()), static_cast<uint32_t>(storage.size())};
        HistoryResult result = AppendToHistory(line);
        if (result.error != ErrorCode::Ok) {
            std::fprintf(stderr, "%s: %s\n", argv[2], result.doing);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
