/*
 * Declares a header view whose content enters through setScenes and whose taps leave through a
 * weakly held delegate. The public layout steps build on one another: checkTextColor updates the
 * stored colour, setupImages and setupSubviews apply the stored style and data, and
 * updateNowGroupIndex needs the group labels that setupSubviews has made.
 */
#pragma once
// The head of the home table's device section: four scene tiles and, below them, a sideways
// scrolling bar of room groups with an underline under the chosen one. Taps go to the delegate
// with the index of the tile or group; the header only shows and reports.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KZHomeSceneModel.h"
#include "ui/Color.h"
#include "ui/View.h"

namespace ui {
class ImageView;
class RichLabel;
class ScrollView;
}  // namespace ui

class KZHomeSceneHeaderDelegate {
 public:
  enum class Op { DidClickScene, DidClickGroup };
  virtual ~KZHomeSceneHeaderDelegate() = default;
  // Asked before a tap is reported; returning false for an operation silences that one callback.
  virtual bool answers(Op) const { return true; }
  virtual void sceneHeaderDidClickSceneWithTag(int64_t tag) = 0;
  virtual void sceneHeaderDidClickGroupWithTag(int64_t tag) = 0;
};

class KZHomeSceneHeader : public ui::View {
 public:
  using Scenes = std::optional<std::vector<std::shared_ptr<KZHomeSceneModel>>>;
  // Design points.
  static constexpr double kHeight = 159;
  // Space on both sides of a group's text. It is unscaled here, while updateNowGroupIndex takes
  // the scaled value.
  static constexpr double kGroupPadding = 15;
  static constexpr double kUnderlineDuration = 0.1;

  static std::shared_ptr<KZHomeSceneHeader> make(ui::Rect frame = {});
  explicit KZHomeSceneHeader(ui::Rect frame = {});

  // An absent scene list is allowed, and so are null entries; the tiles then show their fixed
  // captions.
  void setScenes(Scenes scenes, std::vector<std::string> groups);
  // Changes just the stored colour. Text already drawn keeps its old colour until setupSubviews
  // runs.
  void checkTextColor();
  void setupImages();
  void setupSubviews();
  void updateNowGroupIndex(int64_t index, double btnPadding);

  std::shared_ptr<KZHomeSceneHeaderDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KZHomeSceneHeaderDelegate> delegate) { delegate_ = std::move(delegate); }

  const std::vector<std::shared_ptr<ui::ImageView>>& imageViews() const { return imageViews_; }
  const std::vector<std::shared_ptr<ui::RichLabel>>& labels() const { return labels_; }
  const std::vector<std::shared_ptr<ui::RichLabel>>& groupBtns() const { return groupBtns_; }
  const std::shared_ptr<ui::ScrollView>& groupScroll() const { return groupScroll_; }
  const std::shared_ptr<ui::View>& groupUnderLine() const { return groupUnderLine_; }
  const std::shared_ptr<ui::View>& gradientView() const { return gradientView_; }
  int64_t nowGroupIndex() const { return nowGroupIndex_; }
  const std::optional<ui::Color>& textColor() const { return textColor_; }

 private:
  std::shared_ptr<KZHomeSceneHeaderDelegate> answering(KZHomeSceneHeaderDelegate::Op op) const;

  // Runs parallel to labels_: both are filled together on the first layout, and an empty one makes
  // setupSubviews build from scratch.
  std::vector<std::shared_ptr<ui::ImageView>> imageViews_;
  std::vector<std::shared_ptr<ui::RichLabel>> labels_;
  Scenes scenes_;
  std::shared_ptr<ui::ScrollView> groupScroll_;
  // One label per entry of groups_, in the same order, replaced at each layout, so references to
  // these labels should not be kept across setScenes.
  std::vector<std::shared_ptr<ui::RichLabel>> groupBtns_;
  // Stays within groupBtns_ after an update, or is 0 when there are no groups.
  int64_t nowGroupIndex_ = 0;
  std::vector<std::string> groups_;
  std::shared_ptr<ui::View> groupUnderLine_;
  std::shared_ptr<ui::View> sepLine_;
  std::shared_ptr<ui::View> gradientView_;
  std::optional<ui::Color> textColor_;
  std::weak_ptr<KZHomeSceneHeaderDelegate> delegate_;
};
