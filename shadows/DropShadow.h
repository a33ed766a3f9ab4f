// Shadows cast outside a shape.
#pragma once

#include "shadows/CachedShadows.h"

namespace shade
{
class DropShadow : public internal::CachedShadows
{
};
} // namespace shade
