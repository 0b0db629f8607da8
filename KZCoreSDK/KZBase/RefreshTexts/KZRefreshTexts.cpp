/*
 * Looks up a title by control and state, and writes the titles into a control. apply() goes
 * through four states and hands on whatever text() returns, so a state without a text is passed on
 * as nothing rather than skipped.
 */
#include "KZRefreshTexts.h"

std::optional<std::string> KZRefreshTexts::text(Component component, ui::RefreshState state) {
  using S = ui::RefreshState;
  switch (component) {
    case Component::Header:
      switch (state) {
        case S::Idle: return "下拉可以刷新";
        case S::Pulling: return "松开立即刷新";
        case S::Refreshing: return "正在加载...";
        default: return std::nullopt;
      }
    case Component::AutoFooter:
      switch (state) {
        case S::Idle: return "上拉加载更多";
        case S::Refreshing: return "玩命加载中...";
        case S::NoMoreData: return "加载完毕";
        default: return std::nullopt;
      }
    case Component::BackFooter:
      switch (state) {
        case S::Idle: return "上拉加载更多";
        case S::Pulling: return "松开立即加载更多";
        case S::Refreshing: return "正在加载更多...";
        case S::NoMoreData: return "加载完毕";
        default: return std::nullopt;
      }
  }
  return std::nullopt;
}

void KZRefreshTexts::apply(ui::RefreshComponent& control, Component component) {
  for (auto state : {ui::RefreshState::Idle, ui::RefreshState::Pulling, ui::RefreshState::Refreshing,
                     ui::RefreshState::NoMoreData}) {
    // For AutoFooter and Pulling this passes nullopt, so no title from another source is silently
    // left to apply() callers.
    control.setTitle(text(component, state), state);
  }
  control.labelLeftInset = kLabelLeftInset;
}
