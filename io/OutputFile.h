// Writing a file the user named (an export, the command's -o) so that the bytes end up where the
// user means and nothing else about the file changes, the way careful editors save.
//
// WriteOutputFile(path, bytes) decides as follows:
//
// 1. Symbolic links are followed, link by link, to their final target, and the rules below apply
//    to that target; the links stay links. A link that points nowhere ("dangling") creates its
//    target. A link inside /proc (/dev/stdout, /dev/fd/N, /proc/self/fd/N) names a file that is
//    already open, not a path, so it is opened through the kernel and written in place (rule 4).
// 2. Permission: a file that exists and that the user may not write is refused with the system's
//    reason (EACCES, EROFS, EPERM), and is not touched. Root is held to the mode bits too: a file
//    with no write bit (0444) is refused even though root could override it.
// 3. Devices, FIFOs and anything else that is not a regular file are opened (write-only,
//    truncating) and written directly: never removed, never replaced.
// 4. An existing regular file is written IN PLACE (opened, written from the start, cut to the new
//    length, flushed to disk) when replacing it would change something besides its bytes:
//      - it has more than one hard link (a replacement would split them);
//      - it carries extended attributes (ACLs, security labels, file capabilities), which a new
//        file would not have;
//      - a new file could not get its owner and group (fchown refused: another user's file);
//      - the folder does not let us create the temporary file or rename it over the old one.
//    Space is reserved first where the file system supports it, so a full disk is usually found
//    before the old bytes are touched.
// 5. Otherwise (and for a file that does not exist yet, whose folder must exist) the file is
//    REPLACED ATOMICALLY: the bytes go to a temporary file in the same folder, named
//    ".<name>.vantrel-XXXXXX", which gets the old file's owner, group and mode (a new file gets
//    0666 less the umask); it is flushed to disk, renamed over the target, and the folder is
//    flushed so that the rename itself survives a crash. Readers see the old bytes or the new,
//    never a mix; a failure leaves the old file whole and removes the temporary.
//
// Every failure is a FileError naming `path` and the system's reason.
#pragma once

#include <filesystem>
#include <string_view>

namespace vantrel {

void WriteOutputFile(const std::filesystem::path& path, std::string_view bytes);

// What ReplaceFileAtomically does when `path` is a symbolic link.
enum class LinkHandling {
  // Follows the links to their final target (rule 1; a dangling link creates its target) and
  // replaces that target, keeping its mode; the links stay. For a file the user may keep under a
  // link, such as the settings file kept with their other configuration files.
  ReplaceTarget,
  // Replaces the link itself by a new file (0666 less the umask) and never looks at what it points
  // to: a backup copy must not land on, or take the mode of, some other file.
  ReplaceLink,
};

// Rule 5 alone: replaces a file of our own, such as the settings file, by a new one with `bytes`,
// keeping the old file's mode, through the temporary name above. On any failure the old file is
// left as it was, the temporary is removed, and FileError (naming `path`) is thrown. Temporaries
// that a killed save left behind are removed by the next one.
void ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes, LinkHandling links);

}  // namespace vantrel
