// What every test program needs before its tests run; linked into each as an object (nothing
// refers to these symbols, so a static library would leave them out).
#include "ui/ResourceBundle.h"

// Leak reports that are not ours: fontconfig and Pango's fontconfig layer keep caches for the
// life of the process (the text engine's font map is made once and never freed) in memory that
// LeakSanitizer cannot trace back to a root. The sanitizer runtime finds this list by its symbol.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer runtime looks the hook up by this name
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpangoft2-1.0.so\n";
}

// Under the thread sanitizer a race stops the program at its first report, so the test that shows
// it fails instead of passing with the report in its log. Other builds never call this.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer runtime looks the hook up by this name
extern "C" const char* __tsan_default_options() { return "halt_on_error=1 second_deadlock_stack=1"; }

// Races the thread sanitizer cannot judge, in libraries we do not own. libcpp-httplib.so (the
// cloud emulator's server, never the kit) is built without instrumentation: the sanitizer sees its
// memcpy/memcmp calls but not the synchronisation around them (inlined atomics, function-local
// statics), and reports two of its own worker threads touching a block one of them made. Only
// calls made directly from that library are ignored; our handlers that it calls are still checked.
// OpenSSL's libraries are uninstrumented too: the sanitizer sees their socket reads but not every
// close of those sockets, so a descriptor number reused later (a folder opened by a test) is
// reported as a race with a read that ended long before.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer runtime looks the hook up by this name
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\ncalled_from_lib:libcrypto.so.3\ncalled_from_lib:libssl.so.3\n";
}

namespace {

// Tests link the libraries' code statically, so the pictures a library ships are not beside the
// test program: name the bundles the build made.
const bool bundlesNamed = [] {
  for (const char* library : {"KZCoreSDK", "KZHome", "KZDeviceBind"})
    ui::ResourceBundle::setLibraryFolder(
        library, std::filesystem::path(KZ_BINARY_DIR) / library / library / "KZResource.bundle");
  return true;
}();

}  // namespace
