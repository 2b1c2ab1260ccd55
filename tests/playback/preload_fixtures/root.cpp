extern "C" int qpl_mid_value();

extern "C" int qpl_root_value()
{
    return 100 + qpl_mid_value();
}
