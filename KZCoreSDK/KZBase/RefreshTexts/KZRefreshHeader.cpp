/*
 * Sets the header's titles and label inset during construction, so make() and a direct
 * construction give equal controls.
 */
#include "KZRefreshHeader.h"

#include "KZRefreshTexts.h"

KZRefreshHeader::KZRefreshHeader(Action refreshingAction) : ui::RefreshHeader(std::move(refreshingAction)) {
  KZRefreshTexts::apply(*this, KZRefreshTexts::Component::Header);
}

std::shared_ptr<KZRefreshHeader> KZRefreshHeader::make(Action refreshingAction) {
  return std::make_shared<KZRefreshHeader>(std::move(refreshingAction));
}
