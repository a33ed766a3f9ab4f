#include "editor/ValueSmoother.h"

#include <cmath>

void ValueSmoother::step (float target, float dt) noexcept
{
    if (dt <= 0.0f)
        return;

    const auto tau = (target > value ? attackMs : releaseMs) * 0.001f;
    const auto a = tau > 0.0f ? 1.0f - std::exp (-dt / tau) : 1.0f;
    value += (target - value) * a;
}
