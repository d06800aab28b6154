// A module that loads but exports no RegisterDLL.
extern "C" __attribute__((visibility("default"))) int NotAConverterPlugin() {
    return 42;
}
