#pragma once
// The kit's pull-to-refresh header: the control's state header with the kit's texts and its
// last-update line ("最后更新：今天 09:05" and so on).
#include <memory>

#include "ui/RefreshHeader.h"

class KZRefreshHeader : public ui::RefreshHeader {
 public:
  explicit KZRefreshHeader(Action refreshingAction = nullptr);
  static std::shared_ptr<KZRefreshHeader> make(Action refreshingAction = nullptr);
};
