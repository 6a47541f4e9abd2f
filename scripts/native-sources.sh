# The native sources the formatter owns: every tracked C++ file.
native_sources() {
  git ls-files -- '*.cpp' '*.hpp' '*.h' '*.cc'
}
