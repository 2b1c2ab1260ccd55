// Defines what "under" calls without naming this library among those it needs.
extern "C" int qpl_sibling_value()
{
    return 5;
}
