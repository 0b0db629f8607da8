#pragma once
// The home module's entry. A host application calls KZHomeRouter::regist() once; from then on
// KZRouter::objectForURL("kz://home/index") gives a new home screen (a std::shared_ptr<ui::ViewController>).
#include "platform/Export.h"

KZ_API_BEGIN

// The route of the home screen.
inline constexpr const char* kKZHomeIndexURL = "kz://home/index";

class KZHomeRouter {
 public:
  // Registers "kz://home/index"; its object handler ignores the route parameters and returns a new home screen.
  static void regist();
};

KZ_API_END
