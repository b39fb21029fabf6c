// What the window says when it was started with raised privileges (set-user-ID, set-group-ID or
// file capabilities). It has given them up before it says anything (GiveUpRaisedPrivileges), and
// then ends: a window loads plugins its user's environment chooses, so it never runs with more
// privilege than that user. Ping does not need them: the helper alone holds CAP_NET_RAW.
#pragma once

#include <filesystem>
#include <string>

#include "ui/MessageBoxes.h"

namespace vantrel::ui {

// The error box's text: what happened, why, and the commands that take the privileges away from
// `program`; `helper` is where ping comes from instead.
std::string PrivilegeRefusalText(const std::filesystem::path& program, const std::filesystem::path& helper);

// The line on standard error, in English, for logs and terminals.
std::string PrivilegeRefusalLine(const std::filesystem::path& program, const std::filesystem::path& helper);

// Shows the text in the window's error box (caption "エラー", as the start-up check's refusals).
void ShowPrivilegeRefusal(MessageBoxes& boxes, const std::filesystem::path& program,
                          const std::filesystem::path& helper);

}  // namespace vantrel::ui
