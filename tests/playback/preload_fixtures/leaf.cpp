// The library at the bottom of the chain root -> mid -> leaf.
extern "C" int qpl_leaf_value()
{
    return 1;
}
