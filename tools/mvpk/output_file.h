// Writing an output file so that it is either the old file or the whole new
// one, never a part: the bytes go to a temporary file in the same folder,
// which replaces the output only once it is complete and closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// False, with the reason in *error, when the file cannot be written whole;
// then the old file (if any) is untouched and no temporary file is left.
bool ReplaceFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);
