// A library that cannot be opened: it needs a function that nothing defines.
extern "C" int pelquinLoaderTestFunctionThatNothingDefines();

extern "C" __attribute__((visibility("default"))) int pelquinLoaderTestCaller() {
  return pelquinLoaderTestFunctionThatNothingDefines();
}
