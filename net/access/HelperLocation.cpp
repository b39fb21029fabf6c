/*
 * Chooses the path of the helper program by testing the folder beside the program first and
 * falling back to the installed folder without testing it.
 */
#include "net/access/HelperLocation.h"

#include <unistd.h>

#include <system_error>

#include "net/wire/IcmpHelperProtocol.h"
#include "version/InstallDirs.h"

namespace vantrel {
namespace {

// Directories usually carry execute permission too, so access() alone would accept a folder of
// that name.
bool IsExecutableFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::filesystem::path FindIcmpHelper(const std::filesystem::path& programFolder,
                                     const std::filesystem::path& installedFolder) {
  std::filesystem::path beside = programFolder / kIcmpHelperName;
  if (IsExecutableFile(beside)) return beside;
  return installedFolder / kIcmpHelperName;
}

std::filesystem::path FindIcmpHelper(const std::filesystem::path& programFolder) {
  return FindIcmpHelper(programFolder, kInstalledHelperFolder);
}

}  // namespace vantrel
