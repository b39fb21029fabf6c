// The about page's text: readme.txt (where it is looked for: settings/ProgramFiles.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vantrel::ui {

inline constexpr char kAboutMissingText[] = "　所定のファイルが見つからないため表示できません。";

// The file's text as UTF-8 with LF line ends: UTF-8 as it is (without a byte-order mark), anything
// else read as CP932. nullopt when the file does not exist. Throws FileError when it exists but
// cannot be read, EncodingError when it is neither UTF-8 nor CP932.
std::optional<std::string> ReadAboutText(const std::filesystem::path& file);

}  // namespace vantrel::ui
