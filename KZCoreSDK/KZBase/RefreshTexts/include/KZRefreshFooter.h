#pragma once
// The kit's footer that loads more when the list is pulled up beyond its end, with the kit's texts.
#include <memory>

#include "ui/RefreshBackFooter.h"

class KZRefreshFooter : public ui::RefreshBackFooter {
 public:
  explicit KZRefreshFooter(Action refreshingAction = nullptr);
  static std::shared_ptr<KZRefreshFooter> make(Action refreshingAction = nullptr);
};
