// Needs "under" before "sibling", so "under" comes first from the leaves up.
extern "C" int qpl_under_seen();
extern "C" int qpl_sibling_value();

extern "C" int qpl_parent_value()
{
    return qpl_under_seen() * 10 + qpl_sibling_value();
}
