/*
 * Puts Set-Cookie headers into a cookie store and checks which cookies it offers for a request
 * URL. The test is one running sequence on a single store: each expectation depends on the cookies
 * set, replaced or expired before it, and a manual clock decides when they expire.
 */
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/HttpCookieStore.h"

using namespace platform;

TEST(HttpCookieStore, MatchesDomainPathSchemeAndExpiry) {
  ManualClockGuard clock;
  HttpCookieStore store;
  store.setCookieFromHeader("a=1; Path=/api", "https://cloud.example.com/api/x");
  store.setCookieFromHeader("b=2; Domain=example.com; Secure", "https://cloud.example.com/");
  store.setCookieFromHeader("c=3; Max-Age=60", "https://cloud.example.com/");
  // A host may not set a cookie for a foreign domain, and a header without "=" makes no cookie, so
  // neither appears below.
  store.setCookieFromHeader("evil=1; Domain=other.com", "https://cloud.example.com/");
  store.setCookieFromHeader("novalue", "https://cloud.example.com/");

  EXPECT_EQ(store.cookieHeaderForURL("https://cloud.example.com/api/list"), "a=1; b=2; c=3");
  EXPECT_EQ(store.cookieHeaderForURL("https://cloud.example.com/apix"), "b=2; c=3");
  EXPECT_EQ(store.cookieHeaderForURL("http://www.example.com/"), "");
  EXPECT_EQ(store.cookieHeaderForURL("https://www.example.com/"), "b=2");
  // 61 seconds is one past the Max-Age of c.
  clock->advance(61);
  EXPECT_EQ(store.cookieHeaderForURL("https://cloud.example.com/"), "b=2");

  // Max-Age=0 deletes b; with c expired, only a is left to count.
  store.setCookieFromHeader("b=gone; Domain=example.com; Max-Age=0", "https://cloud.example.com/");
  EXPECT_TRUE(store.cookiesForURL("https://www.example.com/").empty());
  EXPECT_EQ(store.allCookies().size(), 1u);
  store.removeAll();
  EXPECT_TRUE(store.allCookies().empty());
}
