// A shared library that loads but is no GStreamer plugin (registration must fail).
extern "C" int vorn_not_a_plugin() {
    return 1;
}
