// What the window says when it was started with raised privileges: one error box, with the
// commands that take them away from the program and where ping comes from instead. The program
// itself, given a capability or set-user-ID, is run by tests/privilege/privilege.sh.
#include <gtest/gtest.h>

#include "tests/ui/UiTestSupport.h"
#include "ui/PrivilegeRefusal.h"

namespace vantrel {
namespace {

TEST(PrivilegeRefusal, OneErrorBoxSaysWhatHappenedAndHowToUndoIt) {
  testing::RecordingBoxes boxes;
  ui::ShowPrivilegeRefusal(boxes, "/opt/v/vantrel", "/opt/v/vantrel-icmp-helper");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].kind, testing::RecordingBoxes::Kind::Error);
  EXPECT_EQ(boxes.shown[0].text,
            "Vantrel は高い権限 (set-user-ID、set-group-ID またはファイルケーパビリティ) を与えられて起動されました。"
            "ウィンドウは利用者の環境が選ぶプラグインを読み込むため、高い権限では動きません。"
            "権限はすでに捨てました。終了します。\n"
            "次のコマンドで、プログラムから権限を取り除いてください:\n"
            "   sudo setcap -r /opt/v/vantrel   (ファイルケーパビリティのとき)\n"
            "   sudo chmod u-s,g-s /opt/v/vantrel   (set-user-ID、set-group-ID のとき)\n"
            "ping の権限はヘルパー /opt/v/vantrel-icmp-helper が持ちます。本体には要りません。");
}

TEST(PrivilegeRefusal, TheLineOnStandardErrorNamesBothCommandsAndTheHelper) {
  EXPECT_EQ(ui::PrivilegeRefusalLine("/opt/v/vantrel", "/opt/v/vantrel-icmp-helper"),
            "vantrel: refusing to run with raised privileges (set-user-ID, set-group-ID or file capabilities): the "
            "window loads plugins its user's environment chooses. They have been given up. Remove them from the "
            "program (sudo setcap -r /opt/v/vantrel, or sudo chmod u-s,g-s /opt/v/vantrel); ping comes from "
            "/opt/v/vantrel-icmp-helper alone.");
}

}  // namespace
}  // namespace vantrel
