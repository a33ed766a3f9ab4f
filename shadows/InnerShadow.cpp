// Shadows inside a shape, cast by its edges.
#include "shadows/InnerShadow.h"

namespace shade
{
InnerShadow::InnerShadow (std::initializer_list<ShadowSpec> specs)
{
    for (auto spec : specs)
    {
        spec.inner = true;
        appendShadow (spec);
    }
}

ShadowSpec InnerShadow::defaultShadowSpec() const
{
    auto spec = CachedShadows::defaultShadowSpec();
    spec.inner = true;
    return spec;
}
} // namespace shade
