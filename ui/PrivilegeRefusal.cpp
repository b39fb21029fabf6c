/*
 * Builds the refusal shown after a start with raised privileges, in Japanese for the box and in
 * English for standard error, with the paths of program and helper filled in. Nothing here drops
 * privileges or ends the program. Both texts say the privileges are already given up, so the
 * caller must have done that first.
 */
#include "ui/PrivilegeRefusal.h"

namespace vantrel::ui {

// The program's path goes in twice because file capabilities and the set-ID mode bits are removed
// by different commands.
std::string PrivilegeRefusalText(const std::filesystem::path& program, const std::filesystem::path& helper) {
  return "Vantrel は高い権限 (set-user-ID、set-group-ID またはファイルケーパビリティ) を与えられて起動されました。"
         "ウィンドウは利用者の環境が選ぶプラグインを読み込むため、高い権限では動きません。"
         "権限はすでに捨てました。終了します。\n"
         "次のコマンドで、プログラムから権限を取り除いてください:\n"
         "   sudo setcap -r " +
         program.string() +
         "   (ファイルケーパビリティのとき)\n"
         "   sudo chmod u-s,g-s " +
         program.string() +
         "   (set-user-ID、set-group-ID のとき)\n"
         "ping の権限はヘルパー " +
         helper.string() + " が持ちます。本体には要りません。";
}

// Holds no line break, not even at the end; whoever writes it adds one.
std::string PrivilegeRefusalLine(const std::filesystem::path& program, const std::filesystem::path& helper) {
  return "vantrel: refusing to run with raised privileges (set-user-ID, set-group-ID or file capabilities): "
         "the window loads plugins its user's environment chooses. They have been given up. Remove them from the "
         "program (sudo setcap -r " +
         program.string() + ", or sudo chmod u-s,g-s " + program.string() + "); ping comes from " + helper.string() +
         " alone.";
}

void ShowPrivilegeRefusal(MessageBoxes& boxes, const std::filesystem::path& program,
                          const std::filesystem::path& helper) {
  boxes.ShowError(PrivilegeRefusalText(program, helper));
}

}  // namespace vantrel::ui
