// Shadows inside a shape, cast by its edges.
#pragma once

#include "shadows/CachedShadows.h"

#include <initializer_list>

namespace shade
{
class InnerShadow : public internal::CachedShadows
{
public:
    InnerShadow() = default;

    // One inner shadow per ShadowSpec, in order, whatever their inner flags say.
    InnerShadow (std::initializer_list<ShadowSpec> specs);

    ShadowSpec defaultShadowSpec() const override;
};
} // namespace shade
