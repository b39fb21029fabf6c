/*
 * Decides where the settings, exports and about text live, keeping the decision apart from the
 * look at the machine. One function gathers the facts, and the Choose functions work on what they
 * are given without touching the disk, so a case can be tried with made-up facts. The export
 * folder is derived from the settings choice, so both agree on whether this copy keeps its files
 * beside the executable. Only CreateMissingFolders changes the disk.
 */
#include "settings/ProgramFiles.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/Files.h"
#include "version/InstallDirs.h"

namespace vantrel {
namespace {

constexpr char kConfigFolderName[] = "vantrel";

// An unset variable comes back as an empty string, because a std::string must not be built from a
// null pointer.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// $HOME, or the home folder of the user's account when HOME is not set.
std::string HomeFolder() {
  if (std::string home = Environment("HOME"); !home.empty()) return home;
  // sysconf gives -1 when the system names no limit, hence the fallback size.
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A return of 0 with `found` still null means the user has no account entry. pw_dir points into
  // `buffer`, so it has to be copied into the returned string before the buffer goes.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);  // false when either does not exist
}

}  // namespace

std::filesystem::path ChooseSettingsFile(const SettingsPlaceFacts& facts) {
  const std::filesystem::path beside = facts.executableFolder / kSettingsFileName;
  // Tested before the folder's rights, so a settings file already there is used even in an
  // installed or read-only folder.
  if (facts.settingsBesideExecutable) return beside;
  if (facts.executableFolderWritable && !facts.executableFolderInstalled) return beside;
  // XDG Base Directory rules: only an absolute XDG_CONFIG_HOME counts.
  const std::filesystem::path xdg(facts.xdgConfigHome);
  if (xdg.is_absolute()) return xdg / kConfigFolderName / kSettingsFileName;
  if (!facts.home.empty()) return std::filesystem::path(facts.home) / ".config" / kConfigFolderName / kSettingsFileName;
  return beside;
}

SettingsPlaceFacts ReadSettingsPlaceFacts() {
  SettingsPlaceFacts facts;
  facts.executableFolder = ExecutableFolder();
  std::error_code error;
  facts.settingsBesideExecutable = std::filesystem::exists(facts.executableFolder / kSettingsFileName, error);
  // Creating a file in a folder takes search permission as well as write permission.
  facts.executableFolderWritable = ::access(facts.executableFolder.c_str(), W_OK | X_OK) == 0;
  facts.executableFolderInstalled = SameFolder(facts.executableFolder, kInstalledProgramFolder);
  facts.xdgConfigHome = Environment("XDG_CONFIG_HOME");
  facts.home = HomeFolder();
  return facts;
}

std::filesystem::path SettingsFilePath() { return ChooseSettingsFile(ReadSettingsPlaceFacts()); }

std::filesystem::path ChooseExportFolder(const SettingsPlaceFacts& facts, const std::filesystem::path& documents) {
  if (ChooseSettingsFile(facts).parent_path() == facts.executableFolder) return facts.executableFolder;
  if (!documents.empty()) return documents;
  if (!facts.home.empty()) return facts.home;
  return facts.executableFolder;
}

void CreateMissingFolders(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return;
  // The root is its own parent, so an empty path is passed there to end the recursion.
  CreateMissingFolders(folder.parent_path() == folder ? std::filesystem::path() : folder.parent_path());
  // EEXIST is accepted because another process may create the folder after the check above.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw FileError(folder, "create the folder", errno);
}

std::filesystem::path ChooseAboutFile(const std::filesystem::path& executableFolder, bool besideExecutable,
                                      const std::filesystem::path& dataFolder) {
  return (besideExecutable ? executableFolder : dataFolder) / kAboutFileName;
}

std::filesystem::path AboutFilePath() {
  const std::filesystem::path folder = ExecutableFolder();
  std::error_code error;
  return ChooseAboutFile(folder, std::filesystem::exists(folder / kAboutFileName, error), kInstalledDataFolder);
}

}  // namespace vantrel
