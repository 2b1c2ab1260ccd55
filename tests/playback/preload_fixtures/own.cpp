// Two libraries of the same name: the one in the folder of "runpath"'s own search path, and a
// decoy in a folder that only the program's search path names.
extern "C" int qpl_own_value()
{
    return QPL_OWN_VALUE;
}
