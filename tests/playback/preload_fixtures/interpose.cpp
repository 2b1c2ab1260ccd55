// Put before everything else with LD_PRELOAD: its qpl_leaf_value is the one every library
// calling it must get, as a preloaded allocator's malloc is.
extern "C" int qpl_leaf_value()
{
    return 42;
}
