#include "editor/ValueSmoother.h"

#include <cmath>

void ValueSmoother::step (float target, float dt) noexcept
{
    // One NaN from a published value would otherwise stay in the value for good.
    if (! (dt > 0.0f) || ! std::isfinite (target))
        return;

    if (! std::isfinite (value))
        value = target;

    const auto tau = (target > value ? attackMs : releaseMs) * 0.001f;
    const auto a = tau > 0.0f ? 1.0f - std::exp (-dt / tau) : 1.0f;
    value += (target - value) * a;
}
