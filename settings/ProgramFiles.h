// Where the program keeps its files: the settings file Kestrami.dat and the about text readme.txt.
//
// A copy of the program run from a folder of its own keeps both beside the executable. An
// installed program cannot write its folder (e.g. /usr/bin), so its settings go to the user's
// configuration folder ($XDG_CONFIG_HOME/vantrel, by default ~/.config/vantrel) and its readme.txt
// comes from the installed data folder.
#pragma once

#include <filesystem>
#include <string>

namespace vantrel {

inline constexpr char kSettingsFileName[] = "Kestrami.dat";
inline constexpr char kAboutFileName[] = "readme.txt";

// What the choice of the settings file depends on; SettingsFilePath() reads it off the machine.
struct SettingsPlaceFacts {
  std::filesystem::path executableFolder;
  bool settingsBesideExecutable = false;   // executableFolder holds a Kestrami.dat
  bool executableFolderWritable = false;   // the user may create files in it
  bool executableFolderInstalled = false;  // it is the folder the programs are installed to
  std::string xdgConfigHome;               // $XDG_CONFIG_HOME; empty when unset
  std::string home;                        // the user's home folder; empty when unknown
};

// Kestrami.dat beside the executable when the executable's folder already holds one, or when the
// folder is writable and is not the installed program folder (a copy run from a folder of its
// own). Otherwise $XDG_CONFIG_HOME/vantrel/Kestrami.dat, where a relative or empty XDG_CONFIG_HOME
// counts as unset and means ~/.config. With no home folder either, beside the executable (a save
// then reports why it cannot write there).
std::filesystem::path ChooseSettingsFile(const SettingsPlaceFacts& facts);

// The facts for this process: the executable's folder, its contents and the user's rights to it,
// the installed program folder this build was made for, the environment.
SettingsPlaceFacts ReadSettingsPlaceFacts();

// ChooseSettingsFile for this process. Worked out afresh on every call; creates nothing.
std::filesystem::path SettingsFilePath();

// Where the export's save dialog opens: the executable's folder for a copy that keeps its settings
// there (as ChooseSettingsFile decides), otherwise, for an installed program, whose folder the
// user cannot write, the user's documents folder (`documents`, empty when there is none), or the
// home folder.
std::filesystem::path ChooseExportFolder(const SettingsPlaceFacts& facts, const std::filesystem::path& documents);

// Creates `folder` and every missing folder above it, each with mode 0700 (the XDG rules' mode for
// a configuration folder that is not there yet). Throws FileError naming the folder that could not
// be made.
void CreateMissingFolders(const std::filesystem::path& folder);

// readme.txt beside the executable when `besideExecutable` (it exists there), otherwise the one in
// `dataFolder`.
std::filesystem::path ChooseAboutFile(const std::filesystem::path& executableFolder, bool besideExecutable,
                                      const std::filesystem::path& dataFolder);

// ChooseAboutFile for this process, with the installed data folder this build was made for.
std::filesystem::path AboutFilePath();

}  // namespace vantrel
