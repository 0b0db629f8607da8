// What every test program needs before its tests run; linked into each as an object (nothing
// refers to these symbols, so a static library would leave them out).
#include "ui/ResourceBundle.h"

// Leak reports that are not ours: fontconfig and Pango's fontconfig layer keep caches for the
// life of the process (the text engine's font map is made once and never freed) in memory that
// LeakSanitizer cannot trace back to a root. The sanitizer runtime finds this list by its symbol.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpangoft2-1.0.so\n";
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
