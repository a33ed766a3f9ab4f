/*
 * Moves the peak hold on by the measured time between updates, and clears it back to -100 dB.
 */
#include "editor/LevelBallistics.h"

void LevelBallistics::update (float levelDb, double nowSeconds) noexcept
{
    // A lastTime of 0 marks no earlier update, so dt is 0 and the hold cannot fall on that frame.
    const auto dt = lastTime > 0.0 ? (float) (nowSeconds - lastTime) : 0.0f;
    lastTime = nowSeconds;

    if (levelDb >= peakHoldDb)
    {
        peakHoldDb = levelDb;
        peakTime = nowSeconds;
    }
    else if (nowSeconds - peakTime > holdSeconds)
    {
        peakHoldDb -= fallDbPerSecond * dt;

        if (peakHoldDb < levelDb)
            peakHoldDb = levelDb;
    }
}

void LevelBallistics::reset() noexcept
{
    peakHoldDb = -100.0f;
    peakTime = 0.0;
    lastTime = 0.0;
}
