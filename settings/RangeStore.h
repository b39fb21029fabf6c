// The range list's home between runs: the profile file "Kestrami.dat" (where it lives:
// settings/ProgramFiles.h).
//
//   [Info]   Title=Vantrel, Version=2.0.3            written on every save, never read
//   [IpAdd]  IpAddCount=<items>                      decimal
//            IpAdd<i>=<"1" checked | "0"> <space> <range entry>
//            Index=<selected item, -1 for none>      written only when there are items
//
// Item keys at or beyond the count are never removed and never read.
#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "base/Ipv4Address.h"
#include "ranges/RangeList.h"

namespace vantrel {

// The most items a stored list may have. A million ranges is far beyond any list a person keeps
// (the whole IPv4 space is 65,536 blocks of a /16, and every item is one range within one block),
// loads in about a second and takes some hundred megabytes in the window's list. A larger
// IpAddCount comes only from a damaged or hostile file; honouring 2,147,483,647 would take
// gigabytes and minutes.
inline constexpr int kMostStoredItems = 1'000'000;

// IpAddCount names more items than kMostStoredItems.
class StoredCountError : public std::runtime_error {
 public:
  explicit StoredCountError(int count);
  int Count() const { return count_; }

 private:
  int count_;
};

// Where a save keeps the file that the last load could not read: the file's name + ".bak".
std::filesystem::path BackupPath(const std::filesystem::path& file);

// Replaces the list's contents with the stored list, in time linear in the file's size. With no
// stored items (a missing file, a count of 0 or below) the list gets one checked, selected range
// holding just `localAddress()`. A stored Index that names no item leaves nothing selected. Throws
// ConversionError when IpAddCount or Index is not an integer, StoredCountError (with the list
// empty) when IpAddCount is above kMostStoredItems; items appended before an error stay in the
// list. Throws FileError when the file exists but cannot be read.
void LoadRangeList(RangeList& list, const std::filesystem::path& file,
                   const std::function<Ipv4Address()>& localAddress);

// Stores the list, keeping every other line of an existing file, in time linear in the file's
// size. Missing folders on the way to the file are created first (mode 0700, as the XDG rules ask
// for ~/.config/vantrel). The file is replaced in one step, so a failure leaves the old file
// whole; the failure is thrown as FileError naming the file (or the folder that could not be
// made) and the system's reason.
//
// After a load that failed or stopped part way, the file holds ranges the list does not: with
// `keepOldAsBackup` an existing file is first copied to BackupPath(file), and if that copy fails
// the save stops there (FileError naming the backup), so stored ranges are never lost unread.
void SaveRangeList(const RangeList& list, const std::filesystem::path& file, bool keepOldAsBackup = false);

}  // namespace vantrel
