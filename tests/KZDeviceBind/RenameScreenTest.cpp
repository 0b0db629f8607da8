// The rename screen against the cloud emulator: the cloud's name filled in, the name rule, the
// rename with its notification and the return to the root screen.
#include "BindScreenFixture.h"
#include "KZDeviceBindRenameVC.h"
#include "ui/Render.h"

namespace {

// Each test opens the screen for a device stored in the cloud; the screen asks for the device's
// detail and puts the name from the reply into its field. A tap on "完   成" trims and checks the
// text, sends the rename, and on success posts the notification and returns to the root. Tests
// therefore wait for the cloud's name before they edit, except where the late reply or the missing
// id is the subject. Requests, notices and recorded posts show how far a tap got.
constexpr const char* kDeviceId = "plug-0001";

class RenameScreenTest : public kztest::BindScreenTest {
 protected:
  void SetUp() override {
    BindScreenTest::SetUp();
    cloud_->records().putDevice({kDeviceId, "P-PLUG", "A1B2C3D4E5F6", kUid, "客厅插座"});
  }
  std::shared_ptr<KZDeviceBindRenameVC> open(const std::optional<std::string>& deviceId = std::string(kDeviceId)) {
    // The name passed in differs from the one stored in the cloud, so seeing "客厅插座" in the field
    // proves that the detail reply was used.
    auto rename = std::make_shared<KZDeviceBindRenameVC>(deviceId, std::nullopt, std::string("智能插座"));
    show({std::make_shared<ui::ViewController>(), rename});
    return rename;
  }
  std::string fieldText(const KZDeviceBindRenameVC& screen) const {
    return screen.nameInputField()->text().value_or("<none>");
  }
  void replaceName(const std::string& text) {
    // 64 deletions are more than any name typed in these tests, so the new text starts from an
    // empty field.
    driver->deleteBackward(64);
    ASSERT_TRUE(driver->type(text));
  }
};

TEST_F(RenameScreenTest, ShowsTheCloudsNameThenRenamesAnnouncesAndReturnsToTheRoot) {
  // Recording starts before the screen opens, so no post can be missed.
  auto changes = record(kNotification_DeviceNameChanged);
  std::weak_ptr<KZDeviceBindRenameVC> weak;
  {
    auto screen = open();
    weak = screen;
    ASSERT_TRUE(waitFor([&] { return fieldText(*screen) == "客厅插座"; }));
    EXPECT_TRUE(screen->nameInputField()->isFirstResponder());
    EXPECT_TRUE(screen->navigationItem().hidesBackButton());
    EXPECT_EQ(screen->shouldPanPop(), false);
    EXPECT_EQ(received("device/detail")[0].param("deviceId"), kDeviceId);

    replaceName("  卧室插座 ");
    ASSERT_TRUE(driver->tap("完   成"));
  }
  // The post marks a finished rename; waiting for it ensures that the request and the cloud's
  // record can be read.
  ASSERT_TRUE(waitFor([&] { return !changes->posts.empty(); }));
  const auto rename = received("device/rename");
  ASSERT_EQ(rename.size(), 1u);
  EXPECT_EQ(rename[0].param("deviceName"), "卧室插座");  // trimmed
  EXPECT_EQ(changes->posts[0], (nlohmann::json{{"deviceId", kDeviceId}, {"deviceName", "卧室插座"}}));
  EXPECT_EQ(cloud_->records().device(kDeviceId)->name, "卧室插座");
  driver->settle();
  // Two controllers were shown, so a size of 1 means the rename screen has left.
  EXPECT_EQ(driver->navigationStack().size(), 1u);
  drain();
  EXPECT_TRUE(weak.expired()) << "the popped screen is destroyed";
}

TEST_F(RenameScreenTest, NamesOutsideTheRuleAreRefusedBeforeAnythingIsSent) {
  auto screen = open();
  ASSERT_TRUE(waitFor([&] { return fieldText(*screen) == "客厅插座"; }));
  // 37 characters are one over the limit, three spaces trim to nothing, and the last name holds a
  // control character.
  for (const std::string& name : {std::string(37, 'a'), std::string("   "), std::string("灯\x01")}) {
    replaceName(name);
    ASSERT_TRUE(driver->tap("完   成"));
    EXPECT_EQ(driver->noticeTexts().back(), "名称不能为空,且最长36个字符") << name;
    driver->advance(1.5);  // the notice goes after a second
  }
  driver->deleteBackward(64);
  ASSERT_TRUE(driver->tap("完   成"));
  // Three refused names plus the emptied field make four notices, so each tap raised exactly one.
  EXPECT_EQ(driver->noticeTexts().size(), 4u);
  EXPECT_TRUE(received("device/rename").empty());
  EXPECT_FALSE(driver->notices().back().atBottom);
}

TEST_F(RenameScreenTest, TheNameRuleCountsCharactersNotBytesOrUnits) {
  const std::string emoji = "\xF0\x9F\x92\xA1";  // one character, two UTF-16 units, four bytes
  std::string emoji36, emoji37;
  for (int i = 0; i < 36; ++i) emoji36 += emoji;
  // 36 of these are 72 UTF-16 units and 144 bytes but still within the limit; the 37th puts the
  // name over it by characters.
  emoji37 = emoji36 + emoji;
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {"a", "a"},
      {std::string(36, 'a'), std::string(36, 'a')},
      {std::string(37, 'a'), std::nullopt},
      {emoji36, emoji36},
      {emoji37, std::nullopt},
      {" \t灯 \u3000", "灯"},
      {"客厅 灯", "客厅 灯"},  // inner spaces stay
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
      {"a\nb", std::nullopt},
      {"\xE7\x81", std::nullopt},  // a cut character
  };
  // The rule is called directly, without a screen: it returns the text to send, or no value when
  // the name is refused.
  for (const auto& c : cases) EXPECT_EQ(KZDeviceBindRenameVC::validName(c.text), c.sent) << c.text.value_or("<none>");
}

TEST_F(RenameScreenTest, ALateDetailReplyKeepsWhatTheUserTyped) {
  // Held before the screen opens, so the reply cannot arrive ahead of the typing.
  cloud_->holdReplies("device/detail");
  auto screen = open();
  ASSERT_TRUE(waitForRequests("device/detail", 1));
  replaceName("书房灯");
  cloud_->releaseReplies("device/detail");
  // The reply lands; the field keeps the typed name.
  ASSERT_TRUE(waitFor([&] { return cloud_->heldReplies() == 0; }));
  // The condition is never true, so this runs for the full 0.3 s and gives the released reply time
  // to be handled; the result is ignored on purpose.
  waitFor([] { return false; }, 0.3);
  EXPECT_EQ(fieldText(*screen), "书房灯");
}

TEST_F(RenameScreenTest, WithoutADeviceIdNothingIsAskedAndNothingSent) {
  auto screen = open(std::nullopt);
  ASSERT_TRUE(driver->tap("完   成"));
  EXPECT_EQ(driver->noticeTexts(), (std::vector<std::string>{"无效的设备ID"}));
  // Another fixed wait, so a request sent late would still be counted below.
  waitFor([] { return false; }, 0.2);
  EXPECT_TRUE(cloud_->receivedRequests().empty());
}

TEST_F(RenameScreenTest, ReturnClosesTheKeyboardAndAFailedRenameKeepsTheScreen) {
  auto changes = record(kNotification_DeviceNameChanged);
  auto screen = open();
  ASSERT_TRUE(waitFor([&] { return fieldText(*screen) == "客厅插座"; }));
  // Return gives up the focus and nothing more; renaming needs the button.
  ASSERT_TRUE(driver->pressReturn());
  driver->settle();
  // Written to the temporary directory for viewing; nothing is compared with it.
  ui::render(*window, 2)->writePNG(::testing::TempDir() + "rename-screen.png");
  EXPECT_FALSE(screen->nameInputField()->isFirstResponder());
  EXPECT_TRUE(received("device/rename").empty());

  kzcloud::Fault fault;
  fault.code = 3001;
  fault.msg = "设备不存在";
  fault.remaining = 1;
  cloud_->setFault("device/rename", fault);
  ASSERT_TRUE(driver->tap("完   成"));  // the unchanged name is sent
  ASSERT_TRUE(waitFor([&] { return !driver->noticeTexts().empty(); }));
  EXPECT_EQ(driver->noticeTexts().back(), "设备不存在");  // the request layer's notice
  // A refused rename is neither announced nor followed by leaving, so the user can try again from
  // the same screen.
  EXPECT_TRUE(changes->posts.empty());
  EXPECT_EQ(driver->navigationStack().size(), 2u);

  driver->advance(1.5);
  ASSERT_TRUE(driver->tap("完   成"));  // another try goes through
  ASSERT_TRUE(waitFor([&] { return !changes->posts.empty(); }));
  // Index 0 is the refused attempt and index 1 the successful one, both sent with the same
  // unchanged name.
  EXPECT_EQ(received("device/rename")[1].param("deviceName"), "客厅插座");
}

}  // namespace
