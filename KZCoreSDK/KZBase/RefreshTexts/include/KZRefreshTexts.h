#pragma once
// The texts the pull-to-refresh controls show, by control and state (the control's numbering:
// 1 idle, 2 pulling, 3 refreshing, 5 no more data). Every control puts its state label 25 points
// from its refresh indicator.
#include <optional>
#include <string>

#include "ui/RefreshComponent.h"

class KZRefreshTexts {
 public:
  enum class Component {
    Header,      // the state header
    AutoFooter,  // the footer that loads when the end of the list comes into view
    BackFooter,  // the footer that loads when the list is pulled up beyond its end
  };
  static constexpr double kLabelLeftInset = 25;

  // The text of a state, or nothing where the control shows none.
  static std::optional<std::string> text(Component component, ui::RefreshState state);
  // Gives the control its texts and its label distance.
  static void apply(ui::RefreshComponent& control, Component component);
};
