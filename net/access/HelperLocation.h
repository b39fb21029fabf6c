// Where the programs find vantrel-icmp-helper: beside themselves first (a build folder, or a copy
// in a folder of its own), else in the package's libexec folder, where it is installed out of
// the user's PATH because nobody runs it by hand.
#pragma once

#include <filesystem>

namespace vantrel {

// The helper beside `programFolder` when an executable file is there, else the one in
// `installedFolder` (named even when it is missing, so that a message can say where the package
// puts it).
std::filesystem::path FindIcmpHelper(const std::filesystem::path& programFolder,
                                     const std::filesystem::path& installedFolder);

// The same with the libexec folder this build installs into (/usr/libexec/vantrel for the package).
std::filesystem::path FindIcmpHelper(const std::filesystem::path& programFolder);

}  // namespace vantrel
