// The folder whose files stand in for device interfaces. Wine maps the Unix
// root as drive Z:, so a file here is a path that CreateFileW opens; while a
// device is unplugged or restarting its file is gone and the open fails with
// ERROR_FILE_NOT_FOUND, as it would for a real card.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace card_server {

// The longest path a program's 260-unit buffer holds with its terminator.
constexpr size_t MaxPathUnits = 259;

// UTF-16 units of a UTF-8 text (four-byte sequences count two).
size_t Utf16Units(const std::string& utf8);

class DeviceFolder {
  public:
    explicit DeviceFolder(std::string unixFolder);  // absolute, existing

    const std::string& UnixPath() const { return unixFolder; }
    std::string UnixPathOf(const std::string& fileName) const { return unixFolder + "/" + fileName; }
    // Z:\... as a Wine program sees the file.
    std::string WindowsPathOf(const std::string& fileName) const;

    // Replaces the file in one step (written aside, then renamed), so a handle
    // opened earlier keeps the old contents: that is how a device file opened
    // before a restart is told from one opened after it.
    bool Put(const std::string& fileName, const std::string& contents) const;
    void Remove(const std::string& fileName) const;

  private:
    std::string unixFolder;
};

}  // namespace card_server
