// The output meter's peak hold: a new peak holds for two seconds, then falls at 15 dB per
// second of frame time, never below the current level.
#pragma once

struct LevelBallistics
{
    static constexpr double holdSeconds = 2.0;
    static constexpr float fallDbPerSecond = 15.0f;

    float peakHoldDb = -100.0f;
    double peakTime = 0.0;   // seconds, when the peak was last raised
    bool wasPlaying = false; // the transport state of the previous frame; reset keeps it
    double lastTime = 0.0;   // seconds, of the previous update

    void update (float levelDb, double nowSeconds) noexcept;
    void reset() noexcept;
};
