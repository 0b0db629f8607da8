/*
 * Maps the home index URL to a handler that builds a fresh KZHomeVC.
 */
#include "KZHomeRouter.h"

#include <memory>

#include "KZHomeVC.h"
#include "KZRouter.h"

void KZHomeRouter::regist() {
  KZRouter::registerURLPatternToObjectHandler(kKZHomeIndexURL, [](const KZRouterParameters&) -> std::any {
    // std::any gives back only the exact type put in, hence the cast to the base class pointer.
    return std::static_pointer_cast<ui::ViewController>(std::make_shared<KZHomeVC>());
  });
}
