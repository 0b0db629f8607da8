// The scene header: tile captions from the scenes, the colour style, the group bar and its underline.
#include "KZHomeSceneHeader.h"

#include "HomeViewFixture.h"
#include "ui/ImageView.h"
#include "ui/RichLabel.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"

using ui::S;

namespace {

// A group's position in this list is the tag its tap reports and the value of nowGroupIndex(): the
// third entry gives 2.
const std::vector<std::string> kGroups = {"全部", "客厅", "卧室", "浴室", "阳台", "书房"};

// Scene and group taps go into one list, so their order relative to each other can be checked too.
class TapRecorder : public KZHomeSceneHeaderDelegate {
 public:
  bool answersGroups = true;
  std::vector<std::string> calls;
  // Runs inside the group callback and so sees the header as it is at that very moment. Left
  // empty, it is skipped.
  std::function<void()> onGroup;
  // Scene taps are always answered; answersGroups switches only the group callback.
  bool answers(Op op) const override { return op == Op::DidClickScene || answersGroups; }
  void sceneHeaderDidClickSceneWithTag(int64_t tag) override { calls.push_back("scene " + std::to_string(tag)); }
  void sceneHeaderDidClickGroupWithTag(int64_t tag) override {
    calls.push_back("group " + std::to_string(tag));
    if (onGroup) onGroup();
  }
};

// Passing nullopt gives a scene that exists but has no name, which is a different case from a
// missing scene.
std::shared_ptr<KZHomeSceneModel> scene(std::optional<std::string> name) {
  auto s = std::make_shared<KZHomeSceneModel>();
  s->sceneName = std::move(name);
  return s;
}

class SceneHeaderTest : public HomeViewFixture {
 protected:
  // setScenes() is left to the tests, so the state of a fresh header can be checked first.
  void SetUp() override {
    HomeViewFixture::SetUp();
    header = KZHomeSceneHeader::make({0, 100, 375, S(KZHomeSceneHeader::kHeight)});
    show(header);
  }
  // Captions come in tile order, with "" for a label that shows nothing.
  std::vector<std::string> captions() const {
    std::vector<std::string> out;
    for (auto& l : header->labels()) out.push_back(l->visibleText().value_or(""));
    return out;
  }
  // Lets the underline's animation finish before reading its frame. A test that needs the frame at
  // the moment of a tap must read it directly instead.
  ui::Rect underlineNow() {
    driver_->advance(KZHomeSceneHeader::kUnderlineDuration);
    return header->groupUnderLine()->frame();
  }
  std::shared_ptr<KZHomeSceneHeader> header;
};

TEST_F(SceneHeaderTest, CaptionsComeFromTheFirstThreeScenes) {
  using Scenes = KZHomeSceneHeader::Scenes;
  struct Case {
    const char* name;
    Scenes scenes;
    std::vector<std::string> captions;
  };
  // Each of the first three tiles falls back by itself. In the unnamed case tile 0 has a scene
  // without a name and shows "回家", tile 1 shows "影院", and tile 2 has no scene and shows "睡眠". The
  // fourth tile stays "全部" even when a fourth scene exists.
  std::vector<Case> cases = {
      {"new header", std::nullopt, {"回家", "离家", "睡眠", "全部"}},
      {"empty list", Scenes(std::vector<std::shared_ptr<KZHomeSceneModel>>{}), {"回家", "离家", "睡眠", "全部"}},
      {"one scene", Scenes({scene("起床")}), {"起床", "离家", "睡眠", "全部"}},
      {"unnamed scene", Scenes({scene(std::nullopt), scene("影院")}), {"回家", "影院", "睡眠", "全部"}},
      {"four scenes", Scenes({scene("a"), scene("b"), scene("c"), scene("d")}), {"a", "b", "c", "全部"}},
  };
  // The fresh header has to be checked before the loop, because setScenes() also loads the tile
  // pictures.
  EXPECT_EQ(captions(), cases[0].captions);
  EXPECT_FALSE(header->imageViews()[0]->image()) << "a new header has no tile pictures yet";
  // One header serves all cases in turn, so names left over from the previous case would show:
  // tile 0 has to go from "起床" back to "回家".
  for (auto& c : cases) {
    header->setScenes(c.scenes, kGroups);
    EXPECT_EQ(captions(), c.captions) << c.name;
  }
  // Tiles: 75 square at 15 + 90 i, 22 down; the caption centred inside.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(header->imageViews()[i]->frame(), ui::Rect(15 + 90 * i, 22, 75, 75));
  // The caption's frame is relative to its tile, so the centre of a 75 square is 37.5 both ways.
  auto caption = header->labels()[1]->frame();
  EXPECT_DOUBLE_EQ(caption.midX(), 37.5);
  EXPECT_DOUBLE_EQ(caption.midY(), 37.5);
}

// A changed style is picked up by the next setScenes(), so each setStyle() is followed by one.
TEST_F(SceneHeaderTest, ColourStyleChoosesCaptionColourAndPictures) {
  header->setScenes(std::nullopt, kGroups);
  EXPECT_EQ(header->textColor(), ui::Color::hex("FFFFFF")) << "no stored style counts as 1";
  EXPECT_TRUE(header->imageViews()[0]->image());
  setStyle("2");
  header->setScenes(std::nullopt, kGroups);
  EXPECT_EQ(header->textColor(), ui::Color::hex("#1E2539"));
  EXPECT_EQ(header->labels()[0]->attributedText().attributesAt(0).color, ui::Color::hex("#1E2539"));
  EXPECT_TRUE(header->imageViews()[3]->image());
  picture(*header, "scene-header-style-2");
  // The style is stored as a number here and as text above; both forms have to be read.
  setStyle(5);
  header->setScenes(std::nullopt, kGroups);
  // The dark colour is left over from style 2. Unlike the colour, the picture is not kept.
  EXPECT_EQ(header->textColor(), ui::Color::hex("#1E2539")) << "an unknown style keeps the colour";
  EXPECT_FALSE(header->imageViews()[0]->image()) << "the bundle has no _5 pictures";
}

TEST_F(SceneHeaderTest, GroupBarItemsUnderlineAndTaps) {
  header->setScenes(std::nullopt, kGroups);
  const auto& items = header->groupBtns();
  ASSERT_EQ(items.size(), 6u);
  // x adds up the widths so far plus S(7) for each item: after a first item 40 wide, the second
  // starts at 40 + S(7).
  double x = 0;
  for (auto& item : items) {
    EXPECT_DOUBLE_EQ(item->frame().x(), x);
    EXPECT_EQ(item->frame().height(), S(50));
    x += item->frame().width() + S(7);
  }
  EXPECT_DOUBLE_EQ(header->groupScroll()->contentSize().width, x) << "one gap after every item";
  auto first = items[0]->frame();
  EXPECT_EQ(underlineNow(), ui::Rect(first.x() + 15, first.y() + 37, first.width() - 30, 1));

  auto recorder = std::make_shared<TapRecorder>();
  header->setDelegate(recorder);
  // The delegate hears of the group before the underline moves.
  ui::Rect underlineAtCall;
  // Reads the frame without advancing time, as underlineNow() would hide the order being tested.
  recorder->onGroup = [&] { underlineAtCall = header->groupUnderLine()->frame(); };
  ASSERT_TRUE(driver_->tap(header->groupBtns()[2]));
  auto third = header->groupBtns()[2]->frame();
  // The line was still under the first item when the delegate was called.
  EXPECT_EQ(underlineAtCall.x(), first.x() + 15);
  EXPECT_EQ(header->nowGroupIndex(), 2);
  EXPECT_EQ(underlineNow().x(), third.x() + 15);
  // Tags are tile indices, so the fixed last tile reports 3 like a scene tile would.
  ASSERT_TRUE(driver_->tap(header->imageViews()[3]));
  ASSERT_TRUE(driver_->tap(header->labels()[1]));  // a caption counts as its tile
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"group 2", "scene 3", "scene 1"}));

  // Without an answer for groups the underline still moves.
  recorder->answersGroups = false;
  ASSERT_TRUE(driver_->tap(header->groupBtns()[1]));
  EXPECT_EQ(header->nowGroupIndex(), 1);

  // A shorter list moves the choice to its last item; an empty one hides the underline.
  header->setScenes(std::nullopt, {"全部"});
  // The choice was 1. With a single item the highest index is 0, so it is pulled back to that.
  EXPECT_EQ(header->nowGroupIndex(), 0);
  header->setScenes(std::nullopt, {});
  // An empty list has no last item to fall back to, so there is nothing to underline.
  EXPECT_TRUE(header->groupUnderLine()->isHidden());
  EXPECT_EQ(header->groupScroll()->contentSize().width, 0);
  header->setScenes(std::nullopt, kGroups);
  EXPECT_FALSE(header->groupUnderLine()->isHidden());
  // After refilling, the line is back under the first item.
  EXPECT_EQ(underlineNow().x(), header->groupBtns()[0]->frame().x() + 15);
}

TEST_F(SceneHeaderTest, FadeCoversTheRightEndOfTheBar) {
  header->setScenes(std::nullopt, kGroups);
  auto fade = header->gradientView()->frame();
  // The fade spans x from 345 to 375 and starts level with the top of the scrolling bar.
  EXPECT_EQ(fade, ui::Rect(375 - 30, header->groupScroll()->frame().y(), 30, 50));
  picture(*header, "scene-header");
}

}  // namespace
