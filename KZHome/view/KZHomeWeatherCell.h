/*
 * Holds the inputs of a table row next to the views that show them, and defines the interface
 * through which its taps leave. Data comes in through setWelcome(), which takes two strings and
 * two models together, and taps go out through the delegate. The delegate is held weakly, so the
 * cell does not keep its listener alive and has to lock the pointer before each use. Accessors
 * hand out some of the views by const reference to the pointer: outside code can change such a
 * view but cannot swap it for another.
 */
#pragma once
// The first row of the home table: over a background picture of the colour style, a welcome line,
// the place, the outdoor weather on the left and the indoor readings on the right. Every value is
// shown as it comes ("-/-" when it is missing). The place and the detector button report taps.
#include <memory>
#include <optional>
#include <string>

#include "KZHomeInnerWeatherModel.h"
#include "KZHomeOutWeatherModel.h"
#include "ui/AttributedString.h"
#include "ui/Color.h"
#include "ui/TableViewCell.h"

namespace ui {
class Button;
class ImageView;
class RichLabel;
}  // namespace ui

class KZHomeWeatherCellDelegate {
 public:
  enum class Op { DidClickLocation, DidClickBuyBtn };
  virtual ~KZHomeWeatherCellDelegate() = default;
  // Lets a delegate decline a tap at run time. Both callbacks are pure virtual, so a class that
  // wants only one still has to define the other, and can return false here for its Op.
  virtual bool answers(Op) const { return true; }
  virtual void homeWeatherCellDidClickLocation(const std::shared_ptr<ui::View>& locationLabel) = 0;
  virtual void homeWeatherCellDidClickBuyBtn(const std::shared_ptr<ui::View>& buyBtn) = 0;
};

class KZHomeWeatherCell : public ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "kCell_HomeWeather";
  // A constant of the class, so the row's height is known before any cell exists.
  static constexpr double kHeight = 186;  // design points

  static std::shared_ptr<KZHomeWeatherCell> make(std::optional<std::string> reuseIdentifier = kReuseIdentifier);
  explicit KZHomeWeatherCell(std::optional<std::string> reuseIdentifier = kReuseIdentifier);

  // Each of the four can be absent on its own: the strings as nullopt, the models as null
  // pointers.
  void setWelcome(std::optional<std::string> welcome, std::shared_ptr<KZHomeInnerWeatherModel> innerWeather,
                  std::shared_ptr<KZHomeOutWeatherModel> outWeather, std::optional<std::string> location);

  // Null when no delegate was set or the last owner has let go of it. Keep the returned pointer
  // for as long as the delegate is in use.
  std::shared_ptr<KZHomeWeatherCellDelegate> delegate() const { return delegate_.lock(); }
  // Someone else must own the delegate: one held only by a temporary shared_ptr is gone as soon as
  // that pointer is.
  void setDelegate(std::weak_ptr<KZHomeWeatherCellDelegate> delegate) { delegate_ = std::move(delegate); }

  void buyBtnClick(ui::View& sender);

  const std::optional<ui::Color>& textColor() const { return textColor_; }
  const std::shared_ptr<ui::RichLabel>& locationLabel() const { return locationLabel_; }
  const std::shared_ptr<ui::ImageView>& locationArrow() const { return locationArrow_; }
  const std::shared_ptr<ui::RichLabel>& outTextLabel() const { return outTextLabel_; }
  const std::shared_ptr<ui::ImageView>& outIcon() const { return outIcon_; }
  const std::shared_ptr<ui::RichLabel>& innerTextLabel() const { return innerTextLabel_; }
  const std::shared_ptr<ui::Button>& buyBtn() const { return buyBtn_; }
  const std::shared_ptr<ui::View>& bgView() const { return bgView_; }
  const std::shared_ptr<ui::ImageView>& bgImage() const { return bgImage_; }

 private:
  void checkTextColor();
  void setupBgImage();
  void setupSubviews();
  void refreshSubviews();
  // Shows the text in the label at the origin; returns the label's frame.
  ui::Rect place(ui::RichLabel& label, const ui::AttributedString& text, ui::Point origin);
  ui::AttributedString line(const std::string& text, double size) const;
  ui::AttributedString temperature(const std::string& value) const;
  // Returns an owning pointer rather than a bool, so the delegate that was asked stays alive until
  // the call on it is over.
  std::shared_ptr<KZHomeWeatherCellDelegate> answering(KZHomeWeatherCellDelegate::Op op) const;

  std::optional<std::string> welcome_;
  std::optional<std::string> location_;
  std::shared_ptr<KZHomeInnerWeatherModel> innerModel_;
  std::shared_ptr<KZHomeOutWeatherModel> outModel_;
  // Empty until a colour is set, which differs from holding a default colour.
  std::optional<ui::Color> textColor_;
  std::weak_ptr<KZHomeWeatherCellDelegate> delegate_;

  std::shared_ptr<ui::View> bgView_;
  std::shared_ptr<ui::ImageView> bgImage_;
  std::shared_ptr<ui::RichLabel> welcomeLabel_;
  std::shared_ptr<ui::View> centerLine_;
  std::shared_ptr<ui::RichLabel> locationLabel_;
  std::shared_ptr<ui::ImageView> locationArrow_;
  std::shared_ptr<ui::RichLabel> outLabel_;
  std::shared_ptr<ui::RichLabel> outTempLabel_;
  std::shared_ptr<ui::RichLabel> outPM25Text_;
  std::shared_ptr<ui::RichLabel> outPM25Value_;
  std::shared_ptr<ui::RichLabel> airTextLabel_;
  std::shared_ptr<ui::RichLabel> outTextLabel_;
  std::shared_ptr<ui::ImageView> outIcon_;
  std::shared_ptr<ui::RichLabel> innerTextLabel_;
  std::shared_ptr<ui::RichLabel> innerLabel_;
  std::shared_ptr<ui::RichLabel> innerTempLabel_;
  std::shared_ptr<ui::RichLabel> innerPM25Text_;
  std::shared_ptr<ui::RichLabel> innerPM25Value_;
  std::shared_ptr<ui::RichLabel> innerCH2OText_;
  std::shared_ptr<ui::RichLabel> innerCH2OValue_;
  std::shared_ptr<ui::RichLabel> innerHUMIText_;
  std::shared_ptr<ui::RichLabel> innerHUMIValue_;
  std::shared_ptr<ui::RichLabel> innerCO2Text_;
  std::shared_ptr<ui::RichLabel> innerCO2Value_;
  std::shared_ptr<ui::Button> buyBtn_;
};
