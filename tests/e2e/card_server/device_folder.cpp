/*
 * Builds the paths of device files and replaces or removes the files, with the folder name as its
 * only state.
 */
#include "tests/e2e/card_server/device_folder.h"

#include <fstream>

namespace card_server {

size_t Utf16Units(const std::string& utf8) {
    size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        // U+1F600 is the bytes F0 9F 98 80: the lead byte counts two and the other three nothing.
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

DeviceFolder::DeviceFolder(std::string folder) : unixFolder(std::move(folder)) {
    while (unixFolder.size() > 1 && unixFolder.back() == '/') unixFolder.pop_back();
}

std::string DeviceFolder::WindowsPathOf(const std::string& fileName) const {
    std::string path = "Z:" + unixFolder + "/" + fileName;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

bool DeviceFolder::Put(const std::string& fileName, const std::string& contents) const {
    // Written in the same folder because a rename replaces its target in one step only within one
    // filesystem.
    std::string aside = UnixPathOf("." + fileName + ".new");
    {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out << contents;
        // A failed write shows up here, while the old file is still in place.
        if (!out.flush()) return false;
    }
    return std::rename(aside.c_str(), UnixPathOf(fileName).c_str()) == 0;
}

void DeviceFolder::Remove(const std::string& fileName) const { std::remove(UnixPathOf(fileName).c_str()); }

}  // namespace card_server
