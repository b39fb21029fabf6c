// File helpers shared by the settings file, the export and the about page.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace vantrel {

// A file could not be read or written; the message names the path and the system's reason.
class FileError : public std::runtime_error {
 public:
  FileError(const std::filesystem::path& path, const std::string& action, int errorNumber);
  const std::filesystem::path& Path() const { return path_; }
  // What could not be done: "read", "write", "create the folder".
  const std::string& Action() const { return action_; }
  int ErrorNumber() const { return errorNumber_; }

 private:
  std::filesystem::path path_;
  std::string action_;
  int errorNumber_;
};

// Folder of the running executable (from /proc/self/exe), recomputed on every call.
std::filesystem::path ExecutableFolder();

// Whole file as bytes; FileError when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);

}  // namespace vantrel
