// A shared library that loads but has none of the functions the engine looks
// up in libcurl or libcrypto: the stand-in for a broken installation.
extern "C" int lumvane_symbolless_library() {
    return 0;
}
