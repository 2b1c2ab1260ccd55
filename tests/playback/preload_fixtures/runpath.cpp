extern "C" int qpl_own_value();

extern "C" int qpl_runpath_value()
{
    return qpl_own_value();
}
