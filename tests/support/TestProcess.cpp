// Leak reports that are not ours: fontconfig and Pango's fontconfig layer keep caches for the
// life of the process (the text engine's font map is made once and never freed) in memory that
// LeakSanitizer cannot trace back to a root. Linked into every test program.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpangoft2-1.0.so\n";
}
