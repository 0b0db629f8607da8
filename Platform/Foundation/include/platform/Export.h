#pragma once
// What the kit's shared libraries export. The kit is built with hidden symbols, so a class or
// function is part of libKZCoreSDK.so's interface only when it is declared so on purpose:
// a public header (an include/ folder) puts its declarations between KZ_API_BEGIN and KZ_API_END,
// after its #include lines; KZ_API marks a single declaration. Private headers stay hidden.
// KZ_PRIVATE keeps a class hidden that a public header names (a friend, a forward declaration).
// (The view layer, the router and the UI foundation are public as a whole and need neither.)
#define KZ_API __attribute__((visibility("default")))
#define KZ_API_BEGIN _Pragma("GCC visibility push(default)")
#define KZ_API_END _Pragma("GCC visibility pop")
#define KZ_PRIVATE __attribute__((visibility("hidden")))
