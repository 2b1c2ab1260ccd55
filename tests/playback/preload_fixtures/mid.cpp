extern "C" int qpl_leaf_value();

extern "C" int qpl_mid_value()
{
    return 10 + qpl_leaf_value();
}
