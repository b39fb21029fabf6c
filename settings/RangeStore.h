// The range list's home between runs: the profile file "Kestrami.dat" beside the executable.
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
#include <string>

#include "ranges/Ipv4Address.h"
#include "ranges/RangeList.h"

namespace vantrel {

// ExecutableFolder() / "Kestrami.dat", worked out afresh on every call.
std::filesystem::path SettingsFilePath();

// Replaces the list's contents with the stored list. With no stored items (a missing file, a count
// of 0 or below) the list gets one checked, selected range holding just `localAddress()`. A stored Index that names no item leaves nothing selected. Throws ConversionError when
// IpAddCount or Index is not an integer; the items appended by then stay in the list. Throws
// FileError when the file exists but cannot be read.
void LoadRangeList(RangeList& list, const std::filesystem::path& file,
                   const std::function<Ipv4Address()>& localAddress);

// Stores the list, keeping every other line of an existing file. The file is replaced in one step,
// so a failure leaves the old file whole; the failure is thrown as FileError naming the file and
// the system's reason.
void SaveRangeList(const RangeList& list, const std::filesystem::path& file);

}  // namespace vantrel
