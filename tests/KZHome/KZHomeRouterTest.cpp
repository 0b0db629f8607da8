/*
 * Checks that the home route resolves to nothing until the home router registers it, then builds a
 * separate home screen per lookup, with a query string in the URL making no difference to the
 * match.
 */
#include <gtest/gtest.h>

#include <any>
#include <memory>

#include "KZHomeRouter.h"
#include "KZHomeVC.h"
#include "KZRouter.h"

TEST(KZHomeRouter, RouteGivesANewHomeScreenEachTime) {
  KZRouter::sharedInstance().setRoutes({});
  EXPECT_FALSE(KZRouter::objectForURL("kz://home/index").has_value());
  KZHomeRouter::regist();
  auto first = std::any_cast<std::shared_ptr<ui::ViewController>>(KZRouter::objectForURL("kz://home/index"));
  auto second = std::any_cast<std::shared_ptr<ui::ViewController>>(KZRouter::objectForURL("kz://home/index?x=1"));
  ASSERT_TRUE(std::dynamic_pointer_cast<KZHomeVC>(first));
  ASSERT_TRUE(std::dynamic_pointer_cast<KZHomeVC>(second));
  EXPECT_NE(first, second);
}
