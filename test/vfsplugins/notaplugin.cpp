// A shared library that carries a plug-in's file name but no plug-in metadata.

extern "C" __attribute__((visibility("default"))) int tavrel_test_not_a_plugin()
{
    return 1;
}
