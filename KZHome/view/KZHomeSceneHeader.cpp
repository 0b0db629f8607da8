/*
 * Lays out four scene tiles and a scrolling row of group labels, and keeps an underline on the
 * chosen group. The constructor creates the lasting views; setScenes then stores new data and runs
 * the same setupSubviews again, which keeps the tiles but rebuilds the group labels. The chosen
 * index outlives such a rebuild and is clamped to the new number of groups. Taps are reported by
 * index through answering, and a tap on a group also moves the underline.
 */
#include "KZHomeSceneHeader.h"

#include "KZHomeViewSupport.h"
#include "platform/Format.h"
#include "ui/GradientLayer.h"
#include "ui/ImageView.h"
#include "ui/RichLabel.h"
#include "ui/Screen.h"
#include "ui/ScrollView.h"
#include "ui/TapGestureRecognizer.h"

using ui::S;

namespace {

// The placeholder takes the style's text form, so style 2 turns the first entry into
// "home_scene_home_bg_2". The order matches kTileTexts and the tags sent to the delegate, so the
// two arrays must be reordered together.
constexpr const char* kTileFormats[] = {"home_scene_home_bg_%@", "home_scene_leave_bg_%@", "home_scene_sleep_bg_%@",
                                        "home_scene_all_bg_%@"};
constexpr const char* kTileTexts[] = {"回家", "离家", "睡眠", "全部"};
constexpr double kGroupGap = 7;

bool tapEnded(ui::GestureRecognizer& recognizer) { return recognizer.state() == ui::GestureRecognizer::State::Ended; }

}  // namespace

std::shared_ptr<KZHomeSceneHeader> KZHomeSceneHeader::make(ui::Rect frame) {
  return std::make_shared<KZHomeSceneHeader>(frame);
}

// The colour is read first because the captions are drawn with it. No tile images are set here;
// they arrive with the first setScenes.
KZHomeSceneHeader::KZHomeSceneHeader(ui::Rect frame) : ui::View(frame) {
  checkTextColor();
  setupSubviews();
}

// Replaces both lists whole. The colour must be refreshed before setupSubviews redraws the
// captions, and the images are reloaded too because their names depend on the stored style.
void KZHomeSceneHeader::setScenes(Scenes scenes, std::vector<std::string> groups) {
  scenes_ = std::move(scenes);
  groups_ = std::move(groups);
  checkTextColor();
  setupImages();
  setupSubviews();
}

void KZHomeSceneHeader::checkTextColor() {
  if (auto color = kzhome::styleTextColor()) textColor_ = color;
}

void KZHomeSceneHeader::setupImages() {
  const auto style = kzhome::styleText();
  for (size_t i = 0; i < imageViews_.size() && i < 4; ++i)
    imageViews_[i]->setImage(kzhome::image(platform::format(kTileFormats[i], style)));
}

void KZHomeSceneHeader::setupSubviews() {
  const double W = ui::Screen::main().bounds().width();
  auto* header = this;  // recognisers live in views of this header: a plain back pointer is safe
  // The tiles, scroll bar, underline and fade are created on the first pass and kept afterwards.
  // Later passes rely on them and redo just the captions, group labels, underline position and
  // separator.
  const bool firstLayout = imageViews_.empty() || labels_.empty();
  if (firstLayout) {
    removeAllSubviews();
    imageViews_.clear();
    labels_.clear();
    setBackgroundColor(ui::Color::hex("FFFFFF"));
    for (int64_t i = 0; i < 4; ++i) {
      // In design points the tiles start at 15, 105, 195 and 285: a margin of 15 before each tile
      // of 75. The last one ends at 360.
      auto tile = ui::ImageView::make({S(15) * double(i + 1) + S(75) * double(i), S(22), S(75), S(75)});
      tile->setContentMode(ui::ContentMode::ScaleAspectFill);
      tile->setClipsToBounds(false);
      tile->layer()->setCornerRadius(S(5));
      tile->setUserInteractionEnabled(true);
      tile->setAccessibilityIdentifier(platform::format("home.scene.%d", i));
      // The index is captured by value and becomes the tag, so tags run from 0 to 3 and 3 is the
      // "全部" tile, which has no scene behind it.
      tile->addGestureRecognizer(ui::TapGestureRecognizer::make([header, i](ui::GestureRecognizer& r) {
        if (!tapEnded(r)) return;
        if (auto d = header->answering(KZHomeSceneHeaderDelegate::Op::DidClickScene))
          d->sceneHeaderDidClickSceneWithTag(i);
      }));
      addSubview(tile);
      auto caption = ui::RichLabel::make();
      tile->addSubview(caption);
      imageViews_.push_back(tile);
      labels_.push_back(caption);
    }
    // Starts at 109 and is 50 high, so it ends at 159, the header's kHeight.
    groupScroll_ = ui::ScrollView::make({0, S(109), W, S(50)});
    groupScroll_->showsHorizontalScrollIndicator = false;
    groupScroll_->showsVerticalScrollIndicator = false;
    addSubview(groupScroll_);
    groupUnderLine_ = ui::View::make();
    groupUnderLine_->setBackgroundColor(ui::Color::hex("#1E2539"));
    groupScroll_->addSubview(groupUnderLine_);
  }

  // Captions: the first three tiles show their scene's name when it has one; the last is always "全部".
  for (size_t i = 0; i < labels_.size(); ++i) {
    std::string caption = kTileTexts[i];
    // A short list, a null entry or a scene without a name falls back to the tile's fixed text, so
    // a missing scene does not shift its neighbours.
    if (i < 3 && scenes_ && i < scenes_->size() && (*scenes_)[i] && (*scenes_)[i]->sceneName)
      caption = *(*scenes_)[i]->sceneName;
    auto size = kzhome::showText(*labels_[i], kzhome::text(caption, 14, textColor_, ui::TextAlignment::Natural));
    const double tile = S(75);
    labels_[i]->setFrame({(tile - size.width) / 2, (tile - size.height) / 2, size.width, size.height});
  }

  // Group items: rebuilt at every layout.
  for (auto& item : groupBtns_) item->removeFromSuperview();
  // The old labels leave the view tree before the list is cleared; otherwise they would stay
  // visible under the new ones, since the scroll view holds them too.
  groupBtns_.clear();
  const double padding = S(kGroupPadding);
  const double gap = S(kGroupGap);
  const double barHeight = groupScroll_->bounds().height();
  double x = 0;
  for (size_t i = 0; i < groups_.size(); ++i) {
    auto item = ui::RichLabel::make();
    auto size =
        kzhome::showText(*item, kzhome::text(groups_[i], 14, ui::Color::hex("#1E2539"), ui::TextAlignment::Center));
    // The padding widens the label on both sides of its text. At scale 1 a text 28 wide gives an
    // item of 58, and the next one starts at 58 + 7 = 65.
    item->setFrame({x, 0, size.width + 2 * padding, barHeight});
    item->setUserInteractionEnabled(true);
    const auto index = int64_t(i);
    item->addGestureRecognizer(ui::TapGestureRecognizer::make([header, index, padding](ui::GestureRecognizer& r) {
      if (!tapEnded(r)) return;
      // The delegate is told before the index moves, so nowGroupIndex() still gives the previous
      // group during this callback. The underline moves even when no delegate answers.
      if (auto d = header->answering(KZHomeSceneHeaderDelegate::Op::DidClickGroup))
        d->sceneHeaderDidClickGroupWithTag(index);
      header->updateNowGroupIndex(index, padding);
    }));
    groupScroll_->addSubview(item);
    groupBtns_.push_back(item);
    x += item->frame().width() + gap;
  }
  // The width includes the gap after the last item. The height of 0 leaves the content no vertical
  // extent to scroll through.
  groupScroll_->setContentSize({x, 0});

  if (firstLayout) {
    // The items fade into white over the bar's last 30 design points.
    gradientView_ = ui::View::make({W - S(30), groupScroll_->frame().y(), S(30), barHeight});
    gradientView_->setBackgroundColor(ui::Color::hex("FFFFFF"));
    auto mask = ui::GradientLayer::make();
    mask->setFrame(gradientView_->bounds());
    // The mask goes from transparent at the left edge to opaque at the middle and stays opaque: 15
    // design points of fade, then 15 of solid white. The view is added after the scroll bar and so
    // covers its end.
    mask->setColors({ui::Color::clear(), ui::Color::white(), ui::Color::white()});
    mask->setLocations(std::vector<double>{0, 0.5, 1});
    mask->setStartPoint({0, 0.5});
    mask->setEndPoint({1, 0.5});
    mask->setBackgroundColor(ui::Color::clear());
    gradientView_->layer()->setMask(mask);
    addSubview(gradientView_);
  }

  // Runs again after a rebuild because the chosen label is a new one with its own frame, and the
  // old index may lie past the end of the new list.
  updateNowGroupIndex(nowGroupIndex_, padding);

  if (!sepLine_) sepLine_ = ui::View::make();
  sepLine_->setFrame({0, S(kHeight) - 1, W, 1});
  sepLine_->setBackgroundColor(ui::Color::hex("e6e6e6"));
  addSubview(sepLine_);  // on top of everything else
}

// Clamps the index to the existing groups: with 3 groups, 5 becomes 2 and -1 becomes 0. With no
// groups it becomes 0 and the underline is hidden. The padding is expected already scaled, as
// setupSubviews passes it.
void KZHomeSceneHeader::updateNowGroupIndex(int64_t index, double btnPadding) {
  const auto count = int64_t(groupBtns_.size());
  nowGroupIndex_ = index;
  if (index + 1 >= count) nowGroupIndex_ = count - 1;
  if (nowGroupIndex_ < 0) nowGroupIndex_ = 0;
  if (count == 0) {
    groupUnderLine_->setHidden(true);
    return;
  }
  auto item = groupBtns_[size_t(nowGroupIndex_)]->frame();
  groupUnderLine_->setHidden(false);
  auto underline = groupUnderLine_;
  ui::View::animate(kUnderlineDuration, [underline, item, btnPadding] {
    // Taking the padding off both sides makes the line as wide as the text: an item at 65, 58
    // wide, with padding 15 gives a line at 80, 28 wide.
    underline->setFrame({item.x() + btnPadding, item.y() + S(37), item.width() - 2 * btnPadding, 1});
  });
}

std::shared_ptr<KZHomeSceneHeaderDelegate> KZHomeSceneHeader::answering(KZHomeSceneHeaderDelegate::Op op) const {
  auto delegate = delegate_.lock();
  return delegate && delegate->answers(op) ? delegate : nullptr;
}
