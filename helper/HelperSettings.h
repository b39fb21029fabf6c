// What the administrator set for vantrel-icmp-helper, in a file only root may write
// (icmp-helper.conf in the package's configuration folder). Lines "key = value"; "#" starts a
// comment. The one key:
//   frames = on | off   on (the default): an echo to a neighbour that answered the helper's ARP
//                       leaves as an Ethernet frame straight to its MAC, past the IP output path
//                       (far faster on large links); off: every echo goes through the kernel's
//                       IP path, and so through netfilter's output hooks.
// An unknown key is ignored; a value of frames other than "on" turns frames off, so that a typo
// never takes away what the administrator meant to keep.
#pragma once

#include <filesystem>
#include <string_view>

namespace vantrel::helper {

struct HelperSettings {
  bool frames = true;
  friend bool operator==(const HelperSettings&, const HelperSettings&) = default;
};

HelperSettings ParseHelperSettings(std::string_view text);

// The settings in `path` when it is a regular file owned by root that no one else may write;
// the defaults when there is none, and when it is anything else (it cannot be the
// administrator's).
HelperSettings ReadHelperSettings(const std::filesystem::path& path);

}  // namespace vantrel::helper
