/*
 * Gives a layout its default answers about bounds changes and about where cells start or end in an
 * animated batch of updates. The update items are stored first, the initial and final attribute
 * methods then read them, and finalizing drops them together with the attributes from before the
 * update, so the animation must be set up before that last call.
 */
#include "ui/CollectionViewLayout.h"

#include "ui/CollectionView.h"

namespace ui {

std::shared_ptr<LayoutAttributes> LayoutAttributes::forCell(IndexPath indexPath) {
  auto a = std::make_shared<LayoutAttributes>();
  a->indexPath = indexPath;
  return a;
}

std::shared_ptr<LayoutAttributes> LayoutAttributes::forSupplementaryView(std::string kind, IndexPath indexPath) {
  auto a = std::make_shared<LayoutAttributes>();
  a->indexPath = indexPath;
  a->category = ElementCategory::SupplementaryView;
  a->elementKind = std::move(kind);
  return a;
}

bool CollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const Rect& newBounds) const {
  // A scroll keeps the layout; a new size needs a new one.
  auto view = collectionView();
  return view && !(view->bounds().size == newBounds.size);
}

void CollectionViewLayout::prepareForCollectionViewUpdates(const std::vector<CollectionViewUpdateItem>& items) {
  updates_ = items;
}

void CollectionViewLayout::finalizeCollectionViewUpdates() {
  updates_.clear();
  before_.clear();
}

std::shared_ptr<LayoutAttributes> CollectionViewLayout::attributesBeforeUpdate(IndexPath indexPath) const {
  for (auto& a : before_)
    if (a->indexPath == indexPath) return a;
  return nullptr;
}

namespace {
// Whether the update inserts (or deletes) the item or its whole section.
bool touches(const CollectionViewUpdateItem& u, CollectionViewUpdateItem::Action action, IndexPath indexPath) {
  // An insert is matched by its place after the update, a delete by its place before. A negative
  // item stands for a whole section: {2, -1} matches {2, 0} and {2, 5}, but not {1, 0}.
  const auto& place = action == CollectionViewUpdateItem::Action::Insert ? u.after : u.before;
  return u.action == action && place &&
         (*place == indexPath || (place->item < 0 && place->section == indexPath.section));
}
}  // namespace

std::shared_ptr<LayoutAttributes> CollectionViewLayout::initialLayoutAttributesForAppearingItemAtIndexPath(
    IndexPath indexPath) {
  auto current = layoutAttributesForItemAtIndexPath(indexPath);
  auto a = current ? current->copy() : LayoutAttributes::forCell(indexPath);
  // Alpha drops to 0 on the copy only for a cell that is really inserted; one that merely shifts
  // keeps its alpha and does not fade.
  for (auto& u : updates_)
    if (touches(u, CollectionViewUpdateItem::Action::Insert, indexPath)) a->alpha = 0;
  return a;
}

std::shared_ptr<LayoutAttributes> CollectionViewLayout::finalLayoutAttributesForDisappearingItemAtIndexPath(
    IndexPath indexPath) {
  auto old = attributesBeforeUpdate(indexPath);
  auto a = old ? old->copy() : LayoutAttributes::forCell(indexPath);
  for (auto& u : updates_)
    if (touches(u, CollectionViewUpdateItem::Action::Delete, indexPath)) a->alpha = 0;
  return a;
}

void CollectionViewLayout::invalidateLayout() {
  if (auto view = collectionView()) view->layoutInvalidated();
}

}  // namespace ui
