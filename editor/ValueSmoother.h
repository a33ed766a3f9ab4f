// A one-pole smoother stepped once per display frame, with separate rise and fall times.
#pragma once

struct ValueSmoother
{
    float value = 0.0f;
    float attackMs = 30.0f;   // while the target lies above the value
    float releaseMs = 200.0f; // otherwise

    // dt in seconds, the measured frame interval; nothing happens for dt <= 0 or a target
    // that is not finite.
    void step (float target, float dt) noexcept;
};
