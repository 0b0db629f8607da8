/*
 * Builds a back footer that already has the kit's texts and label distance when its constructor
 * returns.
 */
#include "KZRefreshFooter.h"

#include "KZRefreshTexts.h"

KZRefreshFooter::KZRefreshFooter(Action refreshingAction) : ui::RefreshBackFooter(std::move(refreshingAction)) {
  KZRefreshTexts::apply(*this, KZRefreshTexts::Component::BackFooter);
}

std::shared_ptr<KZRefreshFooter> KZRefreshFooter::make(Action refreshingAction) {
  return std::make_shared<KZRefreshFooter>(std::move(refreshingAction));
}
