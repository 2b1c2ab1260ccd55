// Linked without the library that defines qpl_sibling_value: found only when loaded with its
// parent's set, as some system libraries are. Its constructor calls it at once.
extern "C" int qpl_sibling_value();

namespace {
int seen = -1;
__attribute__((constructor)) void take()
{
    seen = qpl_sibling_value();
}
} // namespace

extern "C" int qpl_under_seen()
{
    return seen;
}
