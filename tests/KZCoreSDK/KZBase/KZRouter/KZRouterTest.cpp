// Registering, matching, opening and removing routes on the shared router.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "KZRouter.h"
#include "ScreenFixture.h"
#include "ui/NavigationController.h"
#include "ui/TabBarController.h"

namespace {

using Texts = std::map<std::string, std::string>;

// The text entries a handler received (the URL among them).
Texts textsOf(const KZRouterParameters& parameters) {
  Texts texts;
  for (const auto& [key, value] : parameters)
    if (const auto* text = std::any_cast<std::string>(&value)) texts[key] = *text;
  return texts;
}

class KZRouterTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    KZRouter::sharedInstance().setRoutes({});
  }
  void TearDown() override {
    KZRouter::sharedInstance().setRoutes({});
    ScreenFixture::TearDown();
  }

  // Registers a plain handler that records which route ran and what it received.
  void route(const std::string& pattern) {
    KZRouter::registerURLPatternToHandler(pattern, [this, pattern](const KZRouterParameters& parameters) {
      ran.push_back(pattern);
      received = parameters;
    });
  }

  std::vector<std::string> ran;
  KZRouterParameters received;
};

TEST(KZRouterComponents, SplitOfPatternsAndURLs) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"kz://home/index", {"kz", "home", "index"}},
      {"kz://", {"kz", "~"}},
      {"kz://home/index?from=push#top", {"kz", "home", "index"}},
      {"kz:///home//index/", {"kz", "home", "index"}},
      {"home/index", {"home", "index"}},
      {"kz://scene/:flag/:id.html", {"kz", "scene", ":flag", ":id.html"}},
      {"kz://a%2Fb/%E4%B8%AD", {"kz", "a/b", "中"}},  // split first, then decoded
      {"kz://a b/c", {"kz"}},                         // no URL: only the scheme
      {"kz://a/%zz", {"kz"}},
      {"kz://a/b#c#d", {"kz"}},
      {"a://b://c/d", {"a", "c", "d"}},  // the rest is what follows the last "://"
      {"kz:////host/x", {"kz", "x"}},    // an authority is no component
      {"", {}},
      {"?from=push", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(KZRouter::pathComponentsFromURL(text), expected) << text;
}

struct MatchCase {
  std::string url;
  std::string route;  // "" when no handler runs
  Texts texts;        // besides the URL
};

TEST_F(KZRouterTest, OpenFindsTheRouteAndItsParameters) {
  for (const char* pattern :
       {"kz://home/index", "kz://rndevicedetailindex/:deviceid", "kz://detail/:id.html", "kz://pick/:x", "kz://pick/b",
        "kz://pick/1", "kz://scene/:flag/:sceneId", "kz://scene/list", "kz://a/_/b", "kz://a"})
    route(pattern);
  const std::vector<MatchCase> cases = {
      {"kz://home/index?from=push", "kz://home/index", {{"from", "push"}}},
      {"kz://rndevicedetailindex/42", "kz://rndevicedetailindex/:deviceid", {{"deviceid", "42"}}},
      {"kz://detail/12.html", "kz://detail/:id.html", {{"id", "12"}}},
      {"kz://detail/a.html.html", "kz://detail/:id.html", {{"id", "a"}}},  // every occurrence of the suffix
      {"kz://home/other/index", "kz://home/index", {}},                    // unmatched components are skipped
      {"kz://home", "", {}},                                               // matches, but no handler there
      // A placeholder comes before literal keys beginning with a letter, after those beginning with a digit.
      {"kz://pick/b", "kz://pick/:x", {{"x", "b"}}},
      {"kz://pick/1", "kz://pick/1", {}},
      // So "scene/list" is taken by :flag and ends on a level without a handler: it never opens.
      {"kz://scene/list", "", {{"flag", "list"}}},
      {"kz://scene/x/7", "kz://scene/:flag/:sceneId", {{"flag", "x"}, {"sceneId", "7"}}},
      // "_" is a path component like any other, never the handler of the level.
      {"kz://home/index/_", "kz://home/index", {}},
      {"kz://a/_/b", "kz://a/_/b", {}},
      {"kz://a/_", "", {}},
      // Query items: in order, the later one winning over earlier ones and placeholders; no value removes.
      {"kz://rndevicedetailindex/42?deviceid=7&a=1&a=2&b=3&b",
       "kz://rndevicedetailindex/:deviceid",
       {{"deviceid", "7"}, {"a", "2"}}},
      {"kz://rndevicedetailindex/42?deviceid", "kz://rndevicedetailindex/:deviceid", {}},
      // Values are decoded once from the URL as written; text no URL may hold is taken as it stands.
      {"kz://home/index?name=中文&sp=a b", "kz://home/index", {{"name", "中文"}, {"sp", "a b"}}},
      {"kz://home/index?name=%E4%B8%AD%E6%96%87", "kz://home/index", {{"name", "中文"}}},
      {"kz://home/index?p=%41&q=50%&r=%2541&s=%FF",
       "kz://home/index",
       {{"p", "A"}, {"q", "50%"}, {"r", "%41"}, {"s", "%FF"}}},
      {"kz://rndevicedetailindex/a%2Fb", "kz://rndevicedetailindex/:deviceid", {{"deviceid", "a/b"}}},
      {"other://home/index", "", {}},
  };
  for (const auto& c : cases) {
    ran.clear();
    received = {};
    KZRouter::openURL(c.url);
    SCOPED_TRACE(c.url);
    if (c.route.empty()) {
      EXPECT_TRUE(ran.empty());
      continue;
    }
    ASSERT_EQ(ran, std::vector<std::string>{c.route});
    Texts expected = c.texts;
    expected[KZRouterParameterURL] = c.url;
    EXPECT_EQ(textsOf(received), expected);
  }
}

TEST_F(KZRouterTest, ObjectLookupSeesTheSameValuesAsOpen) {
  KZRouterParameters opened, looked;
  KZRouter::registerURLPatternToHandler("kz://open/:v", [&](const KZRouterParameters& p) { opened = p; });
  KZRouter::registerURLPatternToObjectHandler("kz://object/:v", [&](const KZRouterParameters& p) {
    looked = p;
    return std::any(std::string("made"));
  });
  const std::string query = "/a%2Fb?p=%41&q=50%&name=中文";
  KZRouter::openURL("kz://open" + query);
  auto made = KZRouter::objectForURL("kz://object" + query);
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(std::any_cast<std::string>(made), "made");
  auto texts = textsOf(looked);
  EXPECT_EQ(texts[KZRouterParameterURL], "kz://object" + query);
  texts[KZRouterParameterURL] = "kz://open" + query;
  EXPECT_EQ(texts, textsOf(opened));
  EXPECT_EQ(texts["v"], "a/b");
}

TEST_F(KZRouterTest, OpenHandsOverCompletionUserInfoAndTopScreen) {
  auto screen = std::make_shared<CountingScreen>();
  window->setRootViewController(ui::NavigationController::make(screen));
  route("kz://home/index");
  int completions = 0;
  KZRouter::openURL("kz://home/index?from=push", std::any(42), [&](const std::any&) { ++completions; });
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(received.topVC(), screen);
  ASSERT_NE(received.userInfo(), nullptr);
  EXPECT_EQ(std::any_cast<int>(*received.userInfo()), 42);
  EXPECT_EQ(completions, 0);  // the router never calls it; the handler does
  ASSERT_TRUE(received.completion());
  received.completion()(std::any());
  EXPECT_EQ(completions, 1);

  // Without a match nothing runs, and the completion is not called either.
  KZRouter::openURL("other://home/index", [&](const std::any&) { ++completions; });
  EXPECT_EQ(ran.size(), 1u);
  EXPECT_EQ(completions, 1);

  // Object lookup adds the user info but neither completion nor top screen.
  KZRouterParameters looked;
  KZRouter::registerURLPatternToObjectHandler("kz://make", [&](const KZRouterParameters& p) {
    looked = p;
    return std::any();
  });
  EXPECT_FALSE(KZRouter::objectForURL("kz://make", std::any(std::string("info"))).has_value());
  EXPECT_NE(looked.userInfo(), nullptr);
  EXPECT_EQ(looked.topVC(), nullptr);
  EXPECT_FALSE(looked.contains(KZRouterParameterCompletion));
}

TEST_F(KZRouterTest, TopScreenWalksPresentationsThenTabsAndStacks) {
  EXPECT_EQ(KZRouter::topVC(), nullptr);  // a window without a root controller
  auto first = std::make_shared<CountingScreen>(), second = std::make_shared<CountingScreen>();
  auto tabs = ui::TabBarController::make({ui::NavigationController::make(first), second});
  window->setRootViewController(tabs);
  EXPECT_EQ(KZRouter::topVC(), first);
  tabs->setSelectedIndex(1);
  EXPECT_EQ(KZRouter::topVC(), second);

  auto pushed = std::make_shared<CountingScreen>();
  auto modalStack = ui::NavigationController::make(std::make_shared<CountingScreen>());
  tabs->presentViewController(modalStack, false);
  modalStack->pushViewController(pushed, false);
  EXPECT_EQ(KZRouter::topVC(), pushed);

  ui::Application::shared().setDelegate(nullptr);
  EXPECT_EQ(KZRouter::topVC(), nullptr);
}

TEST_F(KZRouterTest, CanOpenAnswersForAnyMatchHandlerOrNot) {
  route("kz://home/index");
  EXPECT_TRUE(KZRouter::canOpenURL("kz://home/index"));
  EXPECT_TRUE(KZRouter::canOpenURL("kz://home"));
  EXPECT_TRUE(KZRouter::canOpenURL("kz://anything/else"));  // the scheme is registered
  EXPECT_TRUE(KZRouter::canOpenURL("kz://home/index?name=中文"));
  EXPECT_FALSE(KZRouter::canOpenURL("other://home/index"));
  EXPECT_FALSE(KZRouter::objectForURL("other://home/index").has_value());
}

TEST_F(KZRouterTest, WildcardTakesWhatNoOtherKeyOfTheSchemeTakes) {
  route("kz://");
  route("kz://home/index");
  KZRouter::openURL("kz://message/index");
  KZRouter::openURL("kz://home/index");
  KZRouter::openURL("kz://");
  EXPECT_EQ(ran, (std::vector<std::string>{"kz://", "kz://home/index", "kz://"}));
}

TEST_F(KZRouterTest, RegisteringAgainReplacesTheHandlerOfEitherKind) {
  route("kz://home/index");
  KZRouter::registerURLPatternToObjectHandler("kz://home/index", [](const KZRouterParameters&) { return std::any(7); });
  KZRouter::openURL("kz://home/index");  // calls the object handler, dropping its object
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(std::any_cast<int>(KZRouter::objectForURL("kz://home/index")), 7);

  route("kz://home/index");
  EXPECT_FALSE(KZRouter::objectForURL("kz://home/index").has_value());  // a plain handler gives nothing
  EXPECT_EQ(ran.size(), 1u);                                            // but still runs
}

TEST_F(KZRouterTest, PatternWithoutComponentsCatchesNothing) {
  route("");
  route("?x=1");
  EXPECT_TRUE(KZRouter::sharedInstance().routes().empty());
  KZRouter::openURL("other://home/index");
  EXPECT_FALSE(KZRouter::canOpenURL("other://home/index"));
  EXPECT_TRUE(ran.empty());
}

TEST_F(KZRouterTest, DeregisteringRemovesTheEntryAndAllBelow) {
  route("kz://home");
  route("kz://home/index");
  route("kz://room/index");
  route("kz://detail/:id.html");
  KZRouter::deregisterURLPattern("kz://detail/:id.html");
  KZRouter::openURL("kz://detail/12.html");
  EXPECT_TRUE(ran.empty());

  KZRouter::deregisterURLPattern("kz://home");
  KZRouter::deregisterURLPattern("kz://room");  // no handler of its own: its children go all the same
  KZRouter::openURL("kz://home/index");
  KZRouter::openURL("kz://room/index");
  EXPECT_TRUE(ran.empty());
  const auto& scheme = *KZRouter::sharedInstance().routes().children.at("kz");
  EXPECT_EQ(scheme.children.count("home") + scheme.children.count("room"), 0u);

  KZRouter::deregisterURLPattern("");  // nothing to remove
  KZRouter::deregisterURLPattern("kz://never/there");
  EXPECT_TRUE(KZRouter::canOpenURL("kz://x"));
}

TEST_F(KZRouterTest, HandlersMayChangeTheTableWhileTheyRun) {
  KZRouter::registerURLPatternToHandler("kz://once", [](const KZRouterParameters&) {
    KZRouter::deregisterURLPattern("kz://once");
    KZRouter::registerURLPatternToHandler("kz://next", [](const KZRouterParameters&) {});
  });
  KZRouter::openURL("kz://once");
  EXPECT_TRUE(KZRouter::canOpenURL("kz://next"));
  EXPECT_EQ(KZRouter::sharedInstance().routes().children.at("kz")->children.count("once"), 0u);
}

}  // namespace
